#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandboxing/sandbox_exec_request.h"

namespace tavolen::sandboxing {

// A process to start: the program (a path, or a name looked up on PATH), the
// arguments after the program's own name, the working directory and the
// whole environment ("NAME=value").
struct ProcessCommand {
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path cwd;
  std::vector<std::string> env;
  // When set, the child gets the writing end of a pipe at this descriptor;
  // the sandbox launcher reports its start-up on it.
  std::optional<int> status_fd;
  // When set, likewise a pipe on which the sandbox's first process reports
  // the command's raw wait status.
  std::optional<int> exit_report_fd = std::nullopt;
};

// The environment of the running process, "NAME=value" each.
std::vector<std::string> process_environment();

// The variables that hold the user's model-provider API keys. A command the
// model chose never sees them.
bool is_provider_key_variable(std::string_view name);

// The reaper that runs a command inside the sandbox and reports how it
// ended: "tavolen-sandbox-reaper" beside the running executable.
std::filesystem::path default_reaper_program();

// Wraps a sandbox request into the bubblewrap command that runs it: the
// launcher `launcher` with the options of the request's policy, a status
// pipe, "--", the reaper `reaper` with its report pipe, and the argument
// vector unchanged; the request's working directory; `parent_env` without
// the provider keys, with the sandbox variables (kind "bwrap") added or
// replaced. Fails with "empty command" when the argument vector is empty,
// and names the reaper when it is missing. Starts nothing.
std::expected<ProcessCommand, std::string> build_command(
    const SandboxExecRequest& request,
    const std::vector<std::string>& parent_env = process_environment(),
    const std::string& launcher = "bwrap",
    const std::filesystem::path& reaper = default_reaper_program());

}  // namespace tavolen::sandboxing
