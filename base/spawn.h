#pragma once

#include <sys/types.h>

#include <expected>

#include "base/error.h"
#include "base/spawn_plan.h"

namespace tavolen::base {

// Starts the child the plan describes and returns its process id once it
// runs the program. Fails with the system's error (an I/O error such as
// "No such file or directory (os error 2)") when the program cannot be
// started: not found, not executable, a directory that cannot be entered, a
// descriptor that cannot be placed. The caller reaps the child
// (base/child_exit.h).
std::expected<pid_t, Error> spawn(const SpawnPlan& plan);

}  // namespace tavolen::base
