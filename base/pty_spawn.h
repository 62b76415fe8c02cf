#pragma once

#include <sys/types.h>

#include <expected>

#include "base/error.h"
#include "base/file.h"
#include "base/spawn_plan.h"

namespace tavolen::base {

// The size of a pseudo-terminal in character cells.
struct TerminalSize {
  int rows = 24;
  int cols = 80;
};

// A child on the slave side of a pseudo-terminal, with the master side.
struct PtyChild {
  pid_t pid = -1;
  FileDescriptor master;  // close-on-exec
};

// Starts the plan's child on a new pseudo-terminal of `size` (each side at
// least 1): the slave is its standard input, output and error and its
// controlling terminal, in a session of its own (the plan's session and its
// placements of 0 to 2 give way). Always forks: making the terminal
// controlling needs a call between fork and exec. Fails as `spawn` does.
std::expected<PtyChild, Error> spawn_in_pty(SpawnPlan plan, TerminalSize size);

}  // namespace tavolen::base
