#pragma once

// Chromium for the whole run: started by whichever call of ensure_started
// comes first (the application makes one when a tab or an agent's browser
// first needs Chromium), started again by the next such call once it has
// died, and shut down at exit: "Browser.close", then SIGKILL to its process
// group after the grace, then reaped. Should the application die instead,
// the closed pipe and the death signal end Chromium.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/chromium/chromium_browser.h"
#include "app/chromium/chromium_process.h"
#include "base/environment.h"

namespace tavolen::app::chromium {

// The warning event of a start that replaces a Chromium that died.
inline constexpr std::string_view kChromiumEndedRestarting =
    "chromium: ended unexpectedly; starting it again";

struct HostOptions {
  // Where Chromium is (locate_chromium); none: the pane stays unavailable.
  std::optional<std::filesystem::path> chromium;
  // The helper that starts it (tavolen-helper beside the executables).
  std::filesystem::path helper;
  // Chromium's profile (browser_profile_dir).
  std::filesystem::path profile_dir;
  // Extra switches and the default page (tests keep Chromium quiet and on a
  // loopback page with them).
  std::vector<std::string> extra_args;
  std::optional<std::string> default_page;
  std::chrono::milliseconds call_timeout = kDefaultCallTimeout;
  std::chrono::milliseconds kill_grace{2000};
  base::EnvLookup env = base::process_env;
};

// The options of the application's own Chromium: found beside its
// executable (the link the build makes), its profile in the data directory.
// Prints the start-up messages when Chromium cannot be found; the options
// then start nothing.
HostOptions application_host_options(const std::filesystem::path& data_dir, std::ostream& err);

class ChromiumHost {
 public:
  explicit ChromiumHost(HostOptions options);
  // Shuts Chromium down if it runs.
  ~ChromiumHost();
  ChromiumHost(const ChromiumHost&) = delete;
  ChromiumHost& operator=(const ChromiumHost&) = delete;

  // Starts Chromium on the first call. A later call does nothing while it
  // runs, nor when the start failed (an error event says why; the pane stays
  // unavailable); once a started Chromium has died (killed, crashed), the
  // next call reaps what is left of it and starts it again, as the first
  // did. The dead one's tabs stay gone. Quick: the start does not wait for
  // Chromium.
  void ensure_started();
  // Started and its pipe still open: tabs can be opened.
  bool is_started() const;
  // The browser, while started; null otherwise.
  std::shared_ptr<ChromiumBrowser> browser() const;
  // Chromium's main process id (for tests); none when not started.
  std::optional<pid_t> pid() const;

  // "Browser.close", SIGKILL to the process group after the grace, reaped.
  // Idempotent; after it ensure_started does nothing.
  void shutdown();

 private:
  void start_locked();
  // Whether the started Chromium has ended (its pipe closed).
  bool died_locked() const;

  const HostOptions options_;
  mutable std::mutex mutex_;
  bool start_requested_ = false;
  bool shut_down_ = false;
  std::unique_ptr<ChromiumProcess> process_;
  std::shared_ptr<DevToolsConnection> connection_;
  std::shared_ptr<ChromiumBrowser> browser_;
};

}  // namespace tavolen::app::chromium
