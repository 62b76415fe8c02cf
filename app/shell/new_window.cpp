/*
 * Starts another process of the application with a chosen folder passed through its environment.
 * The one-argument open_in_new_window() finds the running executable and calls the other overload,
 * which builds the child's environment, spawns it and leaves the reaping to the background.
 * Failures come back as error codes, and success means just that the child was started.
 */
#include "app/shell/new_window.h"

#include <cerrno>
#include <vector>

#include "base/child_exit.h"
#include "base/spawn.h"

extern char** environ;

namespace tavolen::app {

namespace fs = std::filesystem;

namespace {

// The "=" belongs to the prefix, so that a longer variable name beginning with TAVOLEN_VAULT is
// not taken for this one.
constexpr std::string_view kVaultVariable = "TAVOLEN_VAULT=";

// This process's environment with TAVOLEN_VAULT replaced.
std::vector<std::string> child_environment(const std::string& folder) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(kVaultVariable)) entries.emplace_back(*entry);
  }
  // The inherited entry is already left out above, so an empty folder leaves the variable unset
  // and not set to "".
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
  base::SpawnPlan plan;
  plan.program = executable.native();
  plan.env = child_environment(folder);
  const auto child = base::spawn(plan);
  if (!child) {
    // The system's own code is passed on when the spawn error carries one; other failures are
    // reported as a general io_error.
    const auto* io = child.error().io_error();
    return std::unexpected(io ? io->code : std::make_error_code(std::errc::io_error));
  }
  // Only reaps the child, so that it does not linger once it ends.
  base::reap_in_background(*child);
  return {};
}

}  // namespace tavolen::app
