#pragma once

// The application started against a fake model provider on loopback, the
// only provider it can reach: other providers' keys, a chosen model and the
// caller's proxies are kept out of its environment, so nothing leaves the
// machine whatever the shell that runs the tests has set.

#include <optional>
#include <string>
#include <utility>

#include "app/window_test/app_window.h"
#include "testing/fake_provider_server.h"

namespace tavolen::app {

class FakeProviderAppTest : public AppWindowTest {
 protected:
  // Starts the provider, then the application with `api_key` as its
  // Anthropic key (none: the page asks for one) and `extra` added.
  static void start_app_with_provider(std::optional<std::string> api_key,
                                      const WebDriverServer::EnvChanges& extra = {}) {
    provider_ = new testing::FakeProviderServer();
    WebDriverServer::EnvChanges changes{{"ANTHROPIC_BASE_URL", provider_->base_url()},
                                        {"ANTHROPIC_API_KEY", std::move(api_key)}};
    for (const char* name :
         {"OPENAI_API_KEY", "GEMINI_API_KEY", "TAVOLEN_MODEL", "http_proxy", "https_proxy",
          "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      changes[name] = std::nullopt;
    }
    for (const auto& [name, value] : extra) changes[name] = value;
    start_app(changes);
  }

  // Ends the application, then its provider.
  static void stop_app_and_provider() {
    stop_app();
    delete provider_;
    provider_ = nullptr;
  }

  static inline testing::FakeProviderServer* provider_ = nullptr;
};

}  // namespace tavolen::app
