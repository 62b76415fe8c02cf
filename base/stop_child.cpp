#include "base/stop_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <thread>

#include "base/child_exit.h"
#include "base/file.h"

namespace tavolen::base {

namespace {

using Clock = std::chrono::steady_clock;

void signal_target(pid_t pid, StopTarget target, int signal) {
  ::kill(target == StopTarget::kGroup ? -pid : pid, signal);
}

// Whether the child exits before the deadline, without reaping it. A pidfd
// wakes at the exit itself; without one (an old kernel, no descriptor left)
// the child is looked at every few milliseconds.
bool exits_by(pid_t pid, Clock::time_point deadline) {
  FileDescriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  while (!has_exited(pid)) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (pidfd) {
      pollfd ready{pidfd.get(), POLLIN, 0};
      const int wait = static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX));
      if (::poll(&ready, 1, wait) >= 0 || errno == EINTR) continue;
      pidfd = FileDescriptor();
    }
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
  }
  return true;
}

}  // namespace

bool stop_child(pid_t pid, const ChildStop& stop) {
  const auto deadline = Clock::now() + stop.grace;
  if (stop.first_signal != 0) signal_target(pid, stop.target, stop.first_signal);
  const bool outlived = !exits_by(pid, deadline);
  if (outlived || stop.target == StopTarget::kGroup) signal_target(pid, stop.target, SIGKILL);
  return outlived;
}

}  // namespace tavolen::base
