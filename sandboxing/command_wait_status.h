#pragma once

#include "sandboxing/process_run.h"

namespace tavolen::sandboxing {

// The raw wait status of the command a sandbox ran: what the sandbox's
// reaper reported, else (no report, or not one number) the launcher's own
// status. The launcher's status alone cannot tell a command killed by a
// signal from one that exited with 128 + that signal's number.
int command_wait_status(const ProcessOutput& output);

}  // namespace tavolen::sandboxing
