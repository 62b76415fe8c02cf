#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <string>

#include "app/terminals/shell_command.h"
#include "base/error.h"
#include "base/file.h"

namespace tavolen::app::terminals {

// How a shell is ended: SIGHUP, then up to `grace` for it to exit, then
// SIGKILL.
struct ShellEnding {
  std::chrono::milliseconds grace{200};
};

// A shell running on the slave side of a pseudo-terminal, with the master
// side held here. Move-only; dropping it closes the master (the shell is
// not ended: that is `end_shell`'s).
class PtyShell {
 public:
  PtyShell(base::FileDescriptor master, pid_t pid) : master_(std::move(master)), pid_(pid) {}

  int master() const { return master_.get(); }
  pid_t pid() const { return pid_; }

  // Gives the pseudo-terminal a new size; the shell gets SIGWINCH.
  std::expected<void, base::Error> resize(int rows, int cols) const;
  // A second descriptor on the master, for the reader (close-on-exec).
  std::expected<base::FileDescriptor, base::Error> duplicate_master() const;
  // Closes the master now; the shell sees the terminal hang up once every
  // other descriptor on it is gone too.
  void close_master() { master_ = base::FileDescriptor(); }

 private:
  base::FileDescriptor master_;
  pid_t pid_ = -1;
};

// Starts the shell on a new pseudo-terminal pair of rows x cols (each at
// least 1) as its controlling terminal, in a session of its own, with every
// signal back to its default and none blocked (the application ignores
// SIGPIPE and exec would pass that on) and no descriptor of ours above 2.
// Fails with an I/O error shown by the system's text ("No such file or
// directory"), also when the program cannot be executed.
std::expected<PtyShell, base::Error> start_shell(const ShellCommand& command, int rows, int cols);

// Ends the shell: SIGHUP, the grace of `ending` (reaping it when it has
// exited), SIGKILL when it still runs. A killed shell is reaped by a
// thread of its own, so the caller never waits on an unkillable process.
void end_shell(pid_t pid, const ShellEnding& ending);

}  // namespace tavolen::app::terminals
