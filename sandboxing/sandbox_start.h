#pragma once

#include <optional>
#include <string>

#include "sandboxing/process_run.h"

namespace tavolen::sandboxing {

// Whether the sandbox launcher reported on its status pipe that the command
// started. When it did not (no user namespaces, a bind it could not make),
// the error text for the run, with what the launcher said. A run never falls
// back to starting the command outside the sandbox.
std::optional<std::string> sandbox_start_failure(const ProcessOutput& output);

}  // namespace tavolen::sandboxing
