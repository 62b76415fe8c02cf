/*
 * Turns an environment list and the account's defaults into the program, arguments, environment
 * and directory for a shell. The user database is read only by current_account, whose result a
 * caller can pass to shell_command as the last fallback. Nothing is kept between calls, but the
 * file system is consulted, so a result reflects the moment of the call.
 */
#include "app/terminals/shell_command.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "sandboxing/child_environment.h"

namespace tavolen::app::terminals {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTerm = "TERM=xterm-256color";
constexpr std::string_view kFallbackShell = "/bin/sh";

std::optional<std::string> non_empty(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

bool is_directory(const std::string& path) {
  // With the error code, a path that can't be examined gives false instead of throwing.
  std::error_code error;
  return fs::is_directory(path, error);
}

// The first executable `name` on PATH, or the name as it is.
std::string on_path(const std::string& name, std::string_view path) {
  if (name.find('/') != std::string::npos) return name;
  std::size_t start = 0;
  // The <= lets an empty last entry count: for "/bin:" the second pass starts at 5, the size, and
  // tries "./name".
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string dir(path.substr(start, end - start));
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

}  // namespace

AccountDefaults current_account() {
  AccountDefaults account;
  // sysconf gives -1 when there is no fixed limit, hence the fallback size.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with `found` null, so both are checked. The strings point into
  // `buffer` and must be copied before it goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    if (found->pw_dir && *found->pw_dir) account.home = found->pw_dir;
    if (found->pw_shell && *found->pw_shell) account.shell = found->pw_shell;
  }
  return account;
}

ShellCommand shell_command(const std::optional<std::string>& cwd,
                           const std::vector<std::string>& environment,
                           const AccountDefaults& account) {
  using sandboxing::variable_name;
  using sandboxing::variable_value;
  ShellCommand command;
  const auto shell = non_empty(variable_value(environment, "SHELL"));
  command.program = on_path(shell.value_or(account.shell.value_or(std::string(kFallbackShell))),
                            variable_value(environment, "PATH"));
  command.argv = {command.program};

  const auto home = non_empty(variable_value(environment, "HOME"));
  std::optional<std::string> chosen = (cwd && !cwd->empty()) ? cwd : home;
  // A missing `cwd` of "/gone" with HOME=/home/a gives /home/a, which is not itself checked here.
  if (!chosen || !is_directory(*chosen)) chosen = home ? home : account.home;
  command.cwd = chosen;

  for (const auto& entry : environment) {
    const auto name = variable_name(entry);
    // The inherited TERM is dropped so that the one added after the loop is the only one.
    if (name == "TERM" || sandboxing::is_provider_key_variable(name)) continue;
    command.env.push_back(entry);
  }
  command.env.emplace_back(kTerm);
  return command;
}

}  // namespace tavolen::app::terminals
