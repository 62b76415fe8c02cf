#include "sandboxing/process_command.h"

#include <unistd.h>  // environ

#include <algorithm>
#include <array>

#include "sandboxing/bwrap_arguments.h"

namespace tavolen::sandboxing {

namespace {

constexpr int kStatusFd = 3;

std::string_view variable_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> process_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  return env;
}

bool is_provider_key_variable(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kKeys = {"ANTHROPIC_API_KEY", "OPENAI_API_KEY",
                                                            "GEMINI_API_KEY", "GOOGLE_API_KEY"};
  return std::find(kKeys.begin(), kKeys.end(), name) != kKeys.end();
}

std::expected<ProcessCommand, std::string> build_command(const SandboxExecRequest& request,
                                                         const std::vector<std::string>& parent_env,
                                                         const std::string& launcher) {
  if (request.argv.empty()) return std::unexpected(std::string("empty command"));

  ProcessCommand command;
  command.program = launcher;
  command.args = bwrap_arguments(request.policy, request.cwd);
  command.args.insert(command.args.end(), {"--json-status-fd", std::to_string(kStatusFd), "--"});
  command.args.insert(command.args.end(), request.argv.begin(), request.argv.end());
  command.cwd = request.cwd;
  command.status_fd = kStatusFd;

  const auto sandbox_env = request.sandbox_env(kSystemSandbox);
  for (const auto& entry : parent_env) {
    const auto name = variable_name(entry);
    if (is_provider_key_variable(name)) continue;
    const bool replaced = std::any_of(sandbox_env.begin(), sandbox_env.end(),
                                      [name](const auto& pair) { return pair.first == name; });
    if (!replaced) command.env.push_back(entry);
  }
  for (const auto& [name, value] : sandbox_env) command.env.push_back(name + "=" + value);
  return command;
}

}  // namespace tavolen::sandboxing
