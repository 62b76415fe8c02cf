/*
 * Wraps the wait calls for child processes, retrying when a signal interrupts them. The reap
 * functions consume the exit status and free the process id, while has_exited and wait_for_exit
 * leave the child to be reaped later.
 */
#include "base/child_exit.h"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

namespace tavolen::base {

bool ExitStatus::exited() const { return WIFEXITED(wait_status); }

int ExitStatus::exit_code() const { return exited() ? WEXITSTATUS(wait_status) : -1; }

bool ExitStatus::killed() const { return WIFSIGNALED(wait_status); }

int ExitStatus::signal() const { return killed() ? WTERMSIG(wait_status) : 0; }

std::expected<ExitStatus, Error> reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(Error::io(IoError::from_errno(errno)));
  }
  return ExitStatus{status};
}

std::expected<std::optional<ExitStatus>, Error> reap_if_exited(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid) return ExitStatus{status};
    // With WNOHANG, 0 means the child exists but is still running.
    if (reaped == 0) return std::nullopt;
    if (errno != EINTR) return std::unexpected(Error::io(IoError::from_errno(errno)));
  }
}

bool has_exited(pid_t pid) {
  for (;;) {
    // When no child has ended, waitid also returns 0 and leaves si_pid at zero, so the structure
    // must start zeroed for the comparison to tell the two apart.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      return info.si_pid == pid;
    }
    if (errno != EINTR) return true;  // no such child any more
  }
}

void wait_for_exit(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

void reap_in_background(pid_t pid) {
  std::thread([pid] { (void)reap(pid); }).detach();
}

}  // namespace tavolen::base
