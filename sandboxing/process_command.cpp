#include "sandboxing/process_command.h"

#include <unistd.h>  // environ, access

#include <algorithm>
#include <array>
#include <system_error>

#include "sandboxing/bwrap_arguments.h"

namespace tavolen::sandboxing {

namespace {

constexpr int kStatusFd = 3;
constexpr int kExitReportFd = 4;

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

std::filesystem::path default_reaper_program() {
  static constexpr const char* kName = "tavolen-sandbox-reaper";
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return kName;
  return self.parent_path() / kName;
}

std::expected<ProcessCommand, std::string> build_command(const SandboxExecRequest& request,
                                                         const std::vector<std::string>& parent_env,
                                                         const std::string& launcher,
                                                         const std::filesystem::path& reaper) {
  if (request.argv.empty()) return std::unexpected(std::string("empty command"));
  // Without the reaper the launcher would start, then fail to run anything.
  if (::access(reaper.c_str(), X_OK) != 0) {
    return std::unexpected("the sandbox helper is missing: " + reaper.string());
  }

  ProcessCommand command;
  command.program = launcher;
  command.args = bwrap_arguments(request.policy, request.cwd);
  command.args.insert(command.args.end(), {"--json-status-fd", std::to_string(kStatusFd), "--",
                                           reaper.string(), std::to_string(kExitReportFd)});
  command.args.insert(command.args.end(), request.argv.begin(), request.argv.end());
  command.cwd = request.cwd;
  command.status_fd = kStatusFd;
  command.exit_report_fd = kExitReportFd;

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
