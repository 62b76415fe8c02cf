#include "app/shell/new_window.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace tavolen::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVaultVariable = "TAVOLEN_VAULT=";

// This process's environment with TAVOLEN_VAULT replaced.
std::vector<std::string> child_environment(const std::string& folder) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(kVaultVariable)) entries.emplace_back(*entry);
  }
  if (!folder.empty()) entries.push_back(std::string(kVaultVariable) + folder);
  return entries;
}

}  // namespace

std::expected<fs::path, std::error_code> current_executable() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error);
  return path;
}

std::expected<void, std::error_code> open_in_new_window(const std::string& folder) {
  auto executable = current_executable();
  if (!executable) return std::unexpected(executable.error());
  return open_in_new_window(folder, *executable);
}

std::expected<void, std::error_code> open_in_new_window(const std::string& folder,
                                                        const fs::path& executable) {
  std::vector<std::string> environment = child_environment(folder);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = executable.native();
  char* argv[] = {program.data(), nullptr};
  pid_t child = 0;
  const int failed = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data());
  if (failed != 0) return std::unexpected(std::error_code(failed, std::generic_category()));
  // Only reaps the child, so that it does not linger once it ends.
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace tavolen::app
