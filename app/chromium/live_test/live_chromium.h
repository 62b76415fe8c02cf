#pragma once

// What the tests against headless Chromium share: the host's options for a
// quiet Chromium on a loopback default page, fixture pages served on
// 127.0.0.1, waiting for the page (whose state lives outside this process)
// and for an engine's answer, and one Chromium for a whole test suite.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/chromium/chromium_engine.h"
#include "app/chromium/chromium_host.h"
#include "app/chromium/chromium_location.h"
#include "testing/fake_provider_server.h"
#include "testing/temp_dir.h"

namespace tavolen::app::chromium::live_test {

using namespace std::chrono_literals;

inline constexpr auto kDeadline = 10s;

// Fixture pages by path: the HTML each is served with.
using PageTable = std::map<std::string, std::string>;

// Serves the pages of the table; any other path is a 404.
inline testing::Responder serve_pages(PageTable pages) {
  return [pages = std::move(pages)](
             const testing::ReceivedRequest& request) -> std::optional<testing::ScriptedResponse> {
    const auto found = pages.find(request.target);
    if (found == pages.end()) return testing::ScriptedResponse::with_body(404, "", "text/plain");
    return testing::ScriptedResponse::with_body(200, found->second, "text/html");
  };
}

// The test program's directory; when it cannot be found the test fails and
// this is empty, so what is looked up in it is not found either.
inline std::filesystem::path executable_dir() {
  std::string error;
  auto dir = current_executable_dir(&error);
  if (!dir) {
    ADD_FAILURE() << "the test program's directory is unknown: " << error;
    return {};
  }
  return std::move(*dir);
}

inline HostOptions host_options(const std::filesystem::path& data_dir,
                                const std::string& base_url) {
  std::ostringstream err;
  auto options = application_host_options(data_dir, err);
  options.extra_args = quiet_test_switches();
  options.default_page = base_url + "/blank";
  options.call_timeout = kDeadline;
  return options;
}

// Waits for `done` to hold, looking again every few milliseconds, at most
// until the deadline (the state it waits for is outside this process).
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds deadline = kDeadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// What a reply target hears, for the test thread to wait on.
// The promise is shared: an answer after the test gave up finds it alive.
struct Answer {
  std::shared_ptr<std::promise<browser::CommandAnswer>> promise =
      std::make_shared<std::promise<browser::CommandAnswer>>();
  browser::ReplyTarget target() {
    return [promise = promise](browser::CommandAnswer a) { promise->set_value(std::move(a)); };
  }
  browser::CommandAnswer get() {
    auto future = promise->get_future();
    if (future.wait_for(kDeadline) != std::future_status::ready) {
      return std::unexpected(base::Error::internal("test: no answer in time"));
    }
    return future.get();
  }
};

inline browser::CommandAnswer eval_value(ChromiumEngine& engine, const std::string& script) {
  Answer answer;
  engine.eval_reply(answer.target(), script);
  return answer.get();
}

// Waits until the page's script gives `wanted`.
inline bool page_reaches(ChromiumEngine& engine, const std::string& script,
                         const nlohmann::json& wanted) {
  return eventually([&] {
    const auto value = eval_value(engine, script);
    return value && *value == wanted;
  });
}

// One Chromium and the server of its fixture pages (the default page is
// "/blank", which the table should hold), for a suite of page tests.
// `first`, when given, answers before the table (a redirect, say).
class LiveChromium {
 public:
  explicit LiveChromium(PageTable pages, testing::Responder first = nullptr)
      : host_(host_options(data_dir_.path(), server_.base_url())) {
    if (first) server_.respond_with(std::move(first));
    server_.respond_with(serve_pages(std::move(pages)));
    host_.ensure_started();
  }

  std::string url(const std::string& path) const { return server_.base_url() + path; }
  testing::FakeProviderServer& server() { return server_; }
  ChromiumHost& host() { return host_; }

  // A tab on the page at `path`, once the page has loaded; null (and a
  // failed test) when there is none.
  std::shared_ptr<ChromiumEngine> open(const std::string& path, TabOptions options = {}) {
    auto browser = host_.browser();
    EXPECT_TRUE(browser) << "Chromium did not start";
    if (!browser) return nullptr;
    auto engine = browser->create_tab_blocking(url(path), std::move(options), kDeadline);
    EXPECT_TRUE(engine.has_value()) << engine.error().to_string();
    if (!engine) return nullptr;
    // Loaded when its script state is there, in its own document: a new tab
    // first holds an empty one, already "complete", until the page commits.
    EXPECT_TRUE(page_reaches(
        **engine,
        "location.href === " + nlohmann::json(url(path)).dump() + " && document.readyState",
        "complete"));
    return *engine;
  }

  // A call on the browser's own session: its result, or null when it failed.
  nlohmann::json browser_call(const std::string& method, nlohmann::json params) {
    auto promise = std::make_shared<std::promise<CallOutcome>>();
    host_.browser()->session()->call(
        method, std::move(params), [promise](CallOutcome o) { promise->set_value(std::move(o)); });
    const auto outcome = promise->get_future().get();
    if (!outcome || !outcome->success) return nlohmann::json();
    return outcome->result;
  }

 private:
  // Declared in this order so that Chromium ends before its profile and
  // its pages go.
  testing::FakeProviderServer server_;
  testing::TempDir data_dir_;
  ChromiumHost host_;
};

}  // namespace tavolen::app::chromium::live_test
