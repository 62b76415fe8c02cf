/*
 * Starts a shell on a new pseudo-terminal, resizes or duplicates its master side, and ends it.
 * System errors leave here in one form, built from an error number.
 */
#include "app/terminals/pty_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/child_exit.h"
#include "base/pty_spawn.h"
#include "base/stop_child.h"

namespace tavolen::app::terminals {

namespace {

// A system failure shown by the system's own text, without the error number.
base::Error system_failure(int error) {
  return base::Error::io(
      base::IoError{std::error_code(error, std::generic_category()), std::strerror(error)});
}

// An error that carries no system code, or a zero one, is reported as EIO so that the text never
// describes success.
base::Error system_failure(const base::Error& error) {
  const auto* io = error.io_error();
  return system_failure(io && io->code ? io->code.value() : EIO);
}

}  // namespace

std::expected<void, base::Error> PtyShell::resize(int rows, int cols) const {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (::ioctl(master_.get(), TIOCSWINSZ, &size) != 0) {
    return std::unexpected(system_failure(errno));
  }
  return {};
}

std::expected<base::FileDescriptor, base::Error> PtyShell::duplicate_master() const {
  // Starting at 3 keeps the copy off the standard streams, and setting close-on-exec in the same
  // call leaves no moment in which another thread's exec could inherit it.
  base::FileDescriptor copy(::fcntl(master_.get(), F_DUPFD_CLOEXEC, 3));
  if (!copy) return std::unexpected(system_failure(errno));
  return copy;
}

std::expected<PtyShell, base::Error> start_shell(const ShellCommand& command, int rows, int cols) {
  base::SpawnPlan plan;
  plan.program = command.program;
  plan.argv = command.argv;
  plan.env = command.env;
  if (command.cwd) plan.cwd = *command.cwd;
  auto child = base::spawn_in_pty(plan, base::TerminalSize{rows, cols});
  if (!child) return std::unexpected(system_failure(child.error()));
  // The master's ownership moves into the PtyShell; the pid is a plain number, and ending the
  // process takes a call to end_shell().
  return PtyShell(std::move(child->master), child->pid);
}

void end_shell(pid_t pid, const ShellEnding& ending) {
  // kill() reads zero and negative pids as process groups or every process, so they stop here.
  if (pid <= 0) return;
  if (base::stop_child(pid, {SIGHUP, base::StopTarget::kProcess, ending.grace})) {
    base::reap_in_background(pid);
  } else {
    (void)base::reap(pid);  // exited already, or no child of ours any more
  }
}

}  // namespace tavolen::app::terminals
