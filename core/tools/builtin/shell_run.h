#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/tools/builtin/shared_workspace.h"
#include "core/tools/tool_handler.h"
#include "runtime/cancellation_token.h"
#include "runtime/executor.h"
#include "sandboxing/bounded_capture.h"
#include "sandboxing/sandbox_exec_request.h"

namespace tavolen::core::tools {

// Where a shell call of a turn runs: its working directory and the sandbox
// policy of the permission profile in force; and how much of each output
// stream it keeps (the first and the last half, with a line between them
// saying how many bytes were left out).
struct ShellToolContext {
  std::filesystem::path cwd;
  safety::SandboxPolicy policy;
  std::size_t output_limit = tavolen::sandboxing::kDefaultOutputLimit;
};

// A shell call inside a workspace: its origin as the working directory,
// writes allowed below its free-write roots (in order), no network.
ShellToolContext shell_tool_context(const workspace::WorkspaceState& workspace);

// The request for a shell_run call: the string array "command" as the
// argument vector. Fails with "`command` must be an array of strings",
// "`command` items must be strings" or "`command` must not be empty"
// (invalid params).
std::expected<tavolen::sandboxing::SandboxExecRequest, base::Error> shell_request(
    const ShellToolContext& context, const nlohmann::json& args);

// The same inside a workspace: its origin as the working directory, writes
// allowed below its free-write roots (in order), no network.
std::expected<tavolen::sandboxing::SandboxExecRequest, base::Error> shell_request(
    const workspace::WorkspaceState& workspace, const nlohmann::json& args);

// The tool result of a finished child: {"exitCode": the exit code, or null
// when a signal ended it; "stderr", "stdout": the bytes as text, invalid
// UTF-8 replaced}. `wait_status` is the raw status of waitpid.
nlohmann::json shell_output_value(int wait_status, std::string_view stdout_bytes,
                                  std::string_view stderr_bytes);

// Runs a shell_run call in the sandbox of the workspace and blocks until the
// child has exited and its output is drained, keeping at most
// `output_limit` bytes of each stream. No time limit.
ToolResult shell_run_in(const workspace::WorkspaceState& workspace, const nlohmann::json& args,
                        std::size_t output_limit = tavolen::sandboxing::kDefaultOutputLimit);

// The cancellable run of a turn's shell call. A stop by the user ends the
// child's process group (SIGTERM, SIGKILL 100 ms later) and gives
// "shell_run stopped by user"; the output is then dropped.
runtime::Awaitable<ToolResult> run_shell_tool(ShellToolContext context, nlohmann::json args,
                                              runtime::CancellationToken token);

// The handler of "shell_run": runs the call in the shared workspace, under
// its shared lock for the whole run.
class ShellRun final : public ToolHandler {
 public:
  explicit ShellRun(SharedWorkspaceHandle workspace) : workspace_(std::move(workspace)) {}

  ToolEffect effect() const override { return ToolEffect::Write; }
  ToolResult call(const nlohmann::json& args) const override;

 private:
  SharedWorkspaceHandle workspace_;
};

}  // namespace tavolen::core::tools
