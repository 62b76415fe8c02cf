#include "app/import/system_browser.h"

#include <gio/gio.h>

#include <vector>

#include "base/child_exit.h"
#include "base/spawn.h"
#include "sandboxing/child_environment.h"

extern char** environ;

namespace tavolen::app::import {

namespace {

// The application's environment without the model providers' API keys: a
// browser, its pages and its extensions have no business with them.
std::vector<std::string> browser_environment() {
  std::vector<std::string> kept;
  for (char** entry = environ; *entry; ++entry) {
    if (!sandboxing::is_provider_key_variable(sandboxing::variable_name(*entry))) {
      kept.emplace_back(*entry);
    }
  }
  return kept;
}

// Starts Chrome without waiting for it; false when it is not on the search
// path or cannot start. It keeps the standard streams and no other
// descriptor of ours. Its exit is collected by a thread of its own, so it
// leaves no zombie behind.
bool start_chrome(const std::string& url) {
  base::SpawnPlan plan;
  plan.program = "google-chrome";
  plan.search_path = true;
  plan.argv = {"google-chrome", "--new-window", "--window-size=980,760", url};
  plan.env = browser_environment();
  // Descriptors opened without close-on-exec (by a library, say) stay here:
  // close_other_descriptors, the plan's default.
  const auto pid = base::spawn(plan);
  if (!pid) return false;
  base::reap_in_background(*pid);
  return true;
}

// The default browser through GIO, given the same environment as Chrome.
bool launch_default_browser(const std::string& url, GError** error) {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (char** entry = environ; *entry; ++entry) {
    const std::string name(sandboxing::variable_name(*entry));
    if (sandboxing::is_provider_key_variable(name)) {
      g_app_launch_context_unsetenv(context, name.c_str());
    }
  }
  const bool launched = g_app_info_launch_default_for_uri(url.c_str(), context, error);
  g_object_unref(context);
  return launched;
}

}  // namespace

std::expected<void, base::Error> open_system_browser(const std::string& url, bool prefer_chrome) {
  if (prefer_chrome && start_chrome(url)) return {};
  GError* error = nullptr;
  if (launch_default_browser(url, &error)) return {};
  std::string cause = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return std::unexpected(
      base::Error::internal("failed to open sign-in in the system browser: " + cause));
}

}  // namespace tavolen::app::import
