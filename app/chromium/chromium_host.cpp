/*
 * Runs one Chromium process together with its DevTools connection and browser object.
 * ensure_started launches it and, after a death, clears the remains and launches again; is_started
 * and browser read the state under the same mutex. The three members are set together, only once a
 * start has fully succeeded, and cleared together, so one being set implies the others. shutdown
 * takes them out under the lock and ends Chromium outside it.
 */
#include "app/chromium/chromium_host.h"

#include <unistd.h>

#include "app/chromium/chromium_location.h"
#include "app/chromium/diagnostics.h"
#include "app/chromium/network_prediction.h"

namespace tavolen::app::chromium {

HostOptions application_host_options(const std::filesystem::path& data_dir, std::ostream& err) {
  HostOptions options;
  std::string error;
  const auto dir = current_executable_dir(&error);
  if (!dir) {
    err << "tavolen: cannot resolve current_exe for CEF startup: " << error << "\n";
    return options;
  }
  options.chromium = locate_chromium(*dir, err);
  options.helper = *dir / kHelperName;
  const auto profile = browser_profile_dir(data_dir);
  if (!profile) {
    // No profile, no Chromium: the pane stays unavailable.
    options.chromium.reset();
    return options;
  }
  options.profile_dir = *profile;
  return options;
}

ChromiumHost::ChromiumHost(HostOptions options) : options_(std::move(options)) {}

ChromiumHost::~ChromiumHost() { shutdown(); }

void ChromiumHost::ensure_started() {
  std::lock_guard lock(mutex_);
  if (shut_down_) return;
  // After a failed start browser_ is null, so died_locked() is false and the call returns here: a
  // failure is not retried, not even one that happened during a restart.
  if (start_requested_) {
    if (!died_locked()) return;
    // What is left of the dead one goes first: its process group is killed
    // and reaped, its pipe closed (its tabs' sessions already failed).
    diagnostic(DiagnosticLevel::Warning, std::string(kChromiumEndedRestarting));
    browser_.reset();
    connection_->close();
    connection_.reset();
    process_->stop(std::chrono::milliseconds(0));
    process_.reset();
  }
  start_requested_ = true;
  start_locked();
}

// The test of browser_ comes first because connection_ is null until a start succeeds.
bool ChromiumHost::died_locked() const { return browser_ && connection_->closed(); }

void ChromiumHost::start_locked() {
  // Chromium never found: no start, as without the framework.
  if (!options_.chromium) return;
  LaunchOptions launch;
  launch.helper = options_.helper;
  launch.profile_dir = options_.profile_dir;
  launch.extra_args = options_.extra_args;
  launch.default_page = options_.default_page;
  launch.running_as_root = ::geteuid() == 0;
  launch.env = options_.env;
  launch.inherit_stderr = pane_trace_enabled();
  // Without prediction, Chromium connects only where a page's request goes,
  // and every request of an agent's page passes its guard first. Chromium
  // starts all the same when the profile cannot be written.
  if (auto written = turn_off_network_prediction(options_.profile_dir); !written) {
    diagnostic(DiagnosticLevel::Warning,
               "chromium: network prediction stays on: " + written.error().own_text());
  }
  // Process, connection and browser stay local until all have worked, so an early return leaves
  // the members null.
  auto process = ChromiumProcess::spawn(launch);
  if (!process) {
    diagnostic(DiagnosticLevel::Error, process.error().own_text());
    return;
  }
  auto connection = DevToolsConnection::open((*process)->take_devtools_fd());
  auto browser = ChromiumBrowser::open(connection, options_.call_timeout);
  if (!browser) {
    diagnostic(DiagnosticLevel::Error, "chromium: could not start: " + browser.error().own_text());
    // Nothing else refers to this process yet, so it is stopped here with no grace.
    connection->close();
    (*process)->stop(std::chrono::milliseconds(0));
    return;
  }
  process_ = std::move(*process);
  connection_ = std::move(connection);
  browser_ = std::move(*browser);
  diagnostic(DiagnosticLevel::Info, "chromium: started (headless, DevTools pipe, profile=" +
                                        options_.profile_dir.string() + ")");
}

bool ChromiumHost::is_started() const {
  std::lock_guard lock(mutex_);
  return browser_ && !connection_->closed();
}

std::shared_ptr<ChromiumBrowser> ChromiumHost::browser() const {
  std::lock_guard lock(mutex_);
  if (!browser_ || connection_->closed()) return nullptr;
  return browser_;
}

std::optional<pid_t> ChromiumHost::pid() const {
  std::lock_guard lock(mutex_);
  // Goes by the process alone, not the pipe: a Chromium that has died still counts until it is
  // replaced or shut down.
  if (!process_) return std::nullopt;
  return process_->pid();
}

void ChromiumHost::shutdown() {
  std::unique_ptr<ChromiumProcess> process;
  std::shared_ptr<DevToolsConnection> connection;
  std::shared_ptr<ChromiumBrowser> browser;
  {
    std::lock_guard lock(mutex_);
    // A second caller returns at once, even while the first is still waiting for Chromium to end.
    if (shut_down_) return;
    shut_down_ = true;
    // Moved out so that the waits below run without the mutex; other callers meanwhile see a host
    // that is not started.
    process = std::move(process_);
    connection = std::move(connection_);
    browser = std::move(browser_);
  }
  if (!process) return;
  browser->close_browser();
  // The polite close has just been asked for; the grace gives it time to work before the kill.
  process->stop(options_.kill_grace);
  connection->close();
  connection->wait_stopped(std::chrono::seconds(1));
  diagnostic(DiagnosticLevel::Info, "chromium: shut down");
}

}  // namespace tavolen::app::chromium
