#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sandboxing/bounded_capture.h"
#include "sandboxing/child_environment.h"
#include "sandboxing/guarded_folders.h"
#include "sandboxing/private_folders.h"
#include "sandboxing/sandbox_exec_request.h"
#include "sandboxing/sandbox_masks.h"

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
  // How much of standard output and of standard error is kept, each: the
  // first and the last half of it, with a line between them saying how much
  // was left out.
  std::size_t output_limit = kDefaultOutputLimit;
};

// The reaper that runs a command inside the sandbox and reports how it
// ended: "tavolen-sandbox-reaper" beside the running executable.
std::filesystem::path default_reaper_program();

// What a sandbox is made from besides the request: the application's own
// environment, the launcher, the reaper, the application's private folders,
// the folders where the machine's programs keep sockets, the temporary
// folders, the settings links whose targets stay readable and the
// application's guarded folders.
struct SandboxHost {
  std::vector<std::string> env = process_environment();
  std::string launcher = "bwrap";
  std::filesystem::path reaper = default_reaper_program();
  std::vector<PrivateFolder> private_folders = sandboxing::private_folders();
  std::vector<std::filesystem::path> socket_paths = socket_folders();
  std::vector<std::filesystem::path> temporary_folders = shared_temporary_folders();
  std::vector<std::filesystem::path> links_kept = settings_links();
  std::vector<GuardedFolder> guarded_folders = sandboxing::guarded_folders();
};

// Wraps a sandbox request into the bubblewrap command that runs it: the
// host's launcher with the options of the request's policy and the host's
// masks (its sockets, home, credentials, private and guarded folders), a status pipe, "--",
// the reaper with its report pipe, and the argument vector unchanged; the
// request's working directory; the host's environment without secrets and
// desktop socket variables, with the sandbox variables (kind "bwrap") added
// or replaced, and TMPDIR naming the sandbox's own first temporary folder. Fails with "empty
// command" (invalid params) when the argument vector is empty, and names the reaper when it is
// missing (not found). Starts nothing.
std::expected<ProcessCommand, base::Error> build_command(const SandboxExecRequest& request,
                                                         const SandboxHost& host = {});

}  // namespace tavolen::sandboxing
