#pragma once

// The Chromium process: the helper started with the DevTools pipe on
// descriptors 3 (Chromium reads) and 4 (Chromium writes), both ends of one
// socket pair whose other end stays here; nothing else is inherited, nor
// the model providers' API keys of the environment; the process leads a
// process group of its own, and it gets SIGKILL when the thread that started
// it ends (the helper sets the same before it execs Chromium).
//
// The start and the wait happen on one thread of this object, which lives
// until the process is reaped: the death signal is tied to the thread that
// forked, so a caller's short-lived worker thread must not be that thread.
// When Chromium's main process ends, whatever is left of its group is
// killed before the main process is reaped, so the group id cannot have been
// reused by then.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/chromium/launch_options.h"
#include "base/error.h"
#include "base/file.h"

namespace tavolen::app::chromium {

class ChromiumProcess {
 public:
  // Starts the helper with chromium_arguments(options). Fails (Io) with the
  // reason when the helper cannot be started at all.
  static std::expected<std::unique_ptr<ChromiumProcess>, base::Error> spawn(
      const LaunchOptions& options);

  // Kills what is left of the process group and reaps the process.
  ~ChromiumProcess();
  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;

  pid_t pid() const { return pid_; }
  // This side of the DevTools socket; its ownership moves to the caller
  // (the connection). -1 after it was taken.
  int take_devtools_fd();

  // Whether the main process has ended (the group may be killed already).
  bool exited() const;
  // Waits up to `timeout` for the main process to end by itself; true when
  // it has. Used by tests and by the shutdown's grace.
  bool wait_for_exit(std::chrono::milliseconds timeout) const;
  // Waits `grace` for the end, then kills the process group, and reaps the
  // process. Returns the wait status. Safe to call more than once.
  int stop(std::chrono::milliseconds grace);

 private:
  ChromiumProcess() = default;
  void wait_and_reap(pid_t pid);

  pid_t pid_ = -1;
  base::FileDescriptor devtools_;
  std::thread supervisor_;
  std::mutex reaping_;  // held while the process is reaped, or signalled by stop()
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  bool exited_ = false;  // reaped (and its group killed)
  int wait_status_ = 0;
};

}  // namespace tavolen::app::chromium
