#include "core/tools/builtin/shell_run.h"

#include <sys/wait.h>

#include <mutex>
#include <shared_mutex>

#include "base/try.h"
#include "base/utf8.h"
#include "sandboxing/command_wait_status.h"
#include "sandboxing/process_command.h"
#include "sandboxing/process_run.h"
#include "sandboxing/sandbox_start.h"

namespace tavolen::core::tools {

using tavolen::sandboxing::SandboxExecRequest;

namespace {

constexpr const char* kStopped = "shell_run stopped by user";

ToolResult shape(const sandboxing::RunResult& result) {
  if (!result) {
    if (result.error().kind() == base::Error::Kind::Canceled) {
      return std::unexpected(std::string(kStopped));
    }
    return std::unexpected(result.error().own_text());
  }
  if (auto failed = sandboxing::sandbox_start_failure(*result)) return std::unexpected(*failed);
  return shell_output_value(sandboxing::command_wait_status(*result), result->stdout_bytes,
                            result->stderr_bytes);
}

}  // namespace

std::expected<SandboxExecRequest, base::Error> shell_request(const ShellToolContext& context,
                                                             const nlohmann::json& args) {
  const auto command = args.is_object() ? args.find("command") : args.end();
  if (!args.is_object() || command == args.end() || !command->is_array()) {
    return std::unexpected(base::Error::invalid_params("`command` must be an array of strings"));
  }
  std::vector<std::string> argv;
  for (const auto& item : *command) {
    if (!item.is_string()) {
      return std::unexpected(base::Error::invalid_params("`command` items must be strings"));
    }
    argv.push_back(item.get<std::string>());
  }
  if (argv.empty()) {
    return std::unexpected(base::Error::invalid_params("`command` must not be empty"));
  }
  return SandboxExecRequest{std::move(argv), context.cwd, context.policy};
}

ShellToolContext shell_tool_context(const workspace::WorkspaceState& workspace) {
  return ShellToolContext{workspace.origin,
                          safety::sandbox::WorkspaceWrite{workspace.free_write_roots, false}};
}

std::expected<SandboxExecRequest, base::Error> shell_request(
    const workspace::WorkspaceState& workspace, const nlohmann::json& args) {
  return shell_request(shell_tool_context(workspace), args);
}

nlohmann::json shell_output_value(int wait_status, std::string_view stdout_bytes,
                                  std::string_view stderr_bytes) {
  nlohmann::json exit_code = nullptr;
  if (WIFEXITED(wait_status)) exit_code = WEXITSTATUS(wait_status);
  return nlohmann::json{{"exitCode", std::move(exit_code)},
                        {"stderr", base::to_lossy_utf8(stderr_bytes)},
                        {"stdout", base::to_lossy_utf8(stdout_bytes)}};
}

namespace {

// The sandboxed command of a shell call, keeping at most `output_limit`
// bytes of each stream.
std::expected<sandboxing::ProcessCommand, base::Error> sandboxed_shell_command(
    const ShellToolContext& context, const nlohmann::json& args, std::size_t output_limit) {
  const auto request = TRY(shell_request(context, args));
  auto command = TRY(sandboxing::build_command(request));
  command.output_limit = output_limit;
  return command;
}

}  // namespace

ToolResult shell_run_in(const workspace::WorkspaceState& workspace, const nlohmann::json& args,
                        std::size_t output_limit) {
  auto command = sandboxed_shell_command(shell_tool_context(workspace), args, output_limit);
  if (!command) return std::unexpected(command.error().own_text());
  return shape(sandboxing::run_process_blocking(std::move(*command)));
}

runtime::Awaitable<ToolResult> run_shell_tool(ShellToolContext context, nlohmann::json args,
                                              runtime::CancellationToken token) {
  auto command = sandboxed_shell_command(context, args, context.output_limit);
  if (!command) co_return std::unexpected(command.error().own_text());
  auto run = sandboxing::run_process(std::move(*command), std::move(token));
  auto result = co_await std::move(run);
  co_return shape(result);
}

ToolResult ShellRun::call(const nlohmann::json& args) const {
  std::shared_lock lock(workspace_->lock);
  return shell_run_in(workspace_->state, args);
}

}  // namespace tavolen::core::tools
