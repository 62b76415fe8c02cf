#include "app/import/system_browser.h"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>

extern char** environ;

namespace tavolen::app::import {

namespace {

// Starts Chrome without waiting for it; false when it is not on the search
// path or cannot start. Its exit is collected by a thread of its own, so it
// leaves no zombie behind.
bool start_chrome(const std::string& url) {
  std::array<std::string, 4> arguments{"google-chrome", "--new-window", "--window-size=980,760",
                                       url};
  std::array<char*, 5> argv{arguments[0].data(), arguments[1].data(), arguments[2].data(),
                            arguments[3].data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "google-chrome", nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  g_child_watch_add(
      pid, [](GPid, gint, gpointer) {}, nullptr);
  return true;
}

}  // namespace

std::expected<void, base::Error> open_system_browser(const std::string& url, bool prefer_chrome) {
  if (prefer_chrome && start_chrome(url)) return {};
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string cause = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return std::unexpected(
      base::Error::internal("failed to open sign-in in the system browser: " + cause));
}

}  // namespace tavolen::app::import
