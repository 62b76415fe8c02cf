#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavolen::app::terminals {

// What the user's account says, for a shell when the environment is silent.
struct AccountDefaults {
  std::optional<std::string> home;
  std::optional<std::string> shell;
};

// The running user's home directory and login shell (getpwuid_r).
AccountDefaults current_account();

// Everything a terminal's shell is started with, built before the fork so
// the child only has to use it.
struct ShellCommand {
  std::string program;             // a path execve can take as it is
  std::vector<std::string> argv;   // the program's name alone: no arguments
  std::vector<std::string> env;    // "NAME=value" each
  std::optional<std::string> cwd;  // none: the child stays where it is
};

// The shell for a terminal, from `environment` (the application's, "NAME=value"
// each) and the account:
// - the program is SHELL, else the account's login shell, else /bin/sh; a
//   name without a slash is looked up on the environment's PATH;
// - the directory is `cwd` when given and not empty, else HOME; when that is
//   not an existing directory (or there is none), the home directory (HOME,
//   else the account's);
// - the environment is the application's without the model providers' API
//   keys, with TERM=xterm-256color.
// An empty SHELL or HOME counts as unset.
ShellCommand shell_command(const std::optional<std::string>& cwd,
                           const std::vector<std::string>& environment,
                           const AccountDefaults& account);

}  // namespace tavolen::app::terminals
