#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>

#include "base/error.h"

namespace tavolen::base {

// How a child ended: its raw wait status, and the readings of it.
struct ExitStatus {
  int wait_status = 0;

  bool exited() const;
  // The code it exited with; -1 when it did not exit by itself.
  int exit_code() const;
  bool killed() const;
  // The signal that ended it; 0 when it exited by itself.
  int signal() const;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// Waits for the child to end and reaps it (again after a signal interrupts
// the wait). Fails only when `pid` is no unreaped child of ours.
std::expected<ExitStatus, Error> reap(pid_t pid);

// Reaps the child if it has ended: its status, or nothing while it runs.
std::expected<std::optional<ExitStatus>, Error> reap_if_exited(pid_t pid);

// Whether the child has ended, without reaping it: until it is reaped its
// process id (and the id of the group it leads) cannot be given to another
// process, so it can still be signalled safely. True also when `pid` is no
// child of ours any more.
bool has_exited(pid_t pid);

// Waits until the child has ended, without reaping it (see has_exited).
void wait_for_exit(pid_t pid);

// Reaps the child on a detached thread of its own once it ends, so that it
// leaves no zombie and no caller waits on it.
void reap_in_background(pid_t pid);

}  // namespace tavolen::base
