#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "base/error.h"
#include "runtime/cancellation_token.h"
#include "runtime/executor.h"
#include "sandboxing/process_command.h"

namespace tavolen::sandboxing {

// What a finished child left: its raw wait status and every byte it wrote.
struct ProcessOutput {
  int wait_status = 0;
  std::string stdout_bytes;
  std::string stderr_bytes;
  std::string status_report;  // what arrived on the status pipe, if any
  std::string exit_report;    // what arrived on the exit report pipe, if any
};

// A run gives its output, or why it gave none: the user stopped it (an
// error of kind Canceled), or the system refused (kind Io, shown by the
// system error's own text, e.g. "No such file or directory").
using RunResult = std::expected<ProcessOutput, base::Error>;

// The error of a stopped run.
base::Error run_stopped();

// Starts the command with standard input from /dev/null, standard output and
// error through pipes read on the runtime, and the child in a session (and
// process group) of its own; waits until it has exited and both pipes are
// drained, keeping at most the command's output limit of each stream. The
// token is looked at first at every wake-up: once it fires, the
// child's process group gets SIGTERM and, when the child has not ended
// `kill_grace` later, SIGKILL; the output is then discarded and the run ends
// as stopped. A run abandoned half-way kills the child (SIGKILL to its own
// process id).
runtime::Awaitable<RunResult> run_process(
    ProcessCommand command, runtime::CancellationToken token,
    std::chrono::steady_clock::duration kill_grace = std::chrono::milliseconds(100));

// `run_process` on a private event loop of the calling thread, without a stop.
RunResult run_process_blocking(ProcessCommand command);

}  // namespace tavolen::sandboxing
