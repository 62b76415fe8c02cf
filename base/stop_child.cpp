#include "base/stop_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

// How the wait for the child's exit ended.
enum class Waited { kExited, kGraceOver, kAbandoned };

// A descriptor that becomes readable once `abandon` is requested, so that a
// wait in poll wakes at the request; none when no request can come or no
// descriptor is left.
class AbandonWake {
 public:
  explicit AbandonWake(const std::stop_token& abandon)
      : fd_(abandon.stop_possible() ? ::eventfd(0, EFD_CLOEXEC) : -1), wake_(abandon, [this] {
          const std::uint64_t one = 1;
          if (fd_) (void)::write(fd_.get(), &one, sizeof one);
        }) {}
  AbandonWake(const AbandonWake&) = delete;
  AbandonWake& operator=(const AbandonWake&) = delete;

  // The descriptor, or -1 (which poll passes over).
  int get() const { return fd_.get(); }
  explicit operator bool() const { return static_cast<bool>(fd_); }

 private:
  FileDescriptor fd_;  // declared first: the callback that writes it goes first
  std::stop_callback<std::function<void()>> wake_;
};

// Waits until the child exits (without reaping it), the deadline passes or
// the wait is abandoned. A pidfd wakes at the exit itself; without one (an
// old kernel, no descriptor left) the child is looked at every few
// milliseconds, and so is the abandonment when it has no descriptor to wake
// the poll.
Waited wait_for_exit_until(pid_t pid, Clock::time_point deadline, const std::stop_token& abandon) {
  FileDescriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const AbandonWake woken(abandon);
  if (abandon.stop_possible() && !woken) pidfd = FileDescriptor();
  for (;;) {
    if (abandon.stop_requested()) return Waited::kAbandoned;
    if (has_exited(pid)) return Waited::kExited;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Waited::kGraceOver;
    if (pidfd) {
      std::array<pollfd, 2> ready{{{pidfd.get(), POLLIN, 0}, {woken.get(), POLLIN, 0}}};
      const int wait = static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX));
      if (::poll(ready.data(), ready.size(), wait) >= 0 || errno == EINTR) continue;
      pidfd = FileDescriptor();
    }
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
  }
}

}  // namespace

bool stop_child(pid_t pid, const ChildStop& stop) {
  return stop_child(pid, stop, [&](int signal) { signal_target(pid, stop.target, signal); });
}

bool stop_child(pid_t pid, const ChildStop& stop, const StopSignaller& send,
                std::stop_token abandon) {
  const auto deadline = Clock::now() + stop.grace;
  if (stop.first_signal != 0) send(stop.first_signal);
  const Waited waited = wait_for_exit_until(pid, deadline, abandon);
  if (waited == Waited::kAbandoned) return true;
  const bool outlived = waited == Waited::kGraceOver;
  const bool group_after_exit =
      stop.target == StopTarget::kGroup && stop.group_kill == GroupKill::kAlways;
  if (outlived || group_after_exit) send(SIGKILL);
  return outlived;
}

}  // namespace tavolen::base
