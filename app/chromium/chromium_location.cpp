/*
 * Finds the running executable's directory, the Chromium linked there and the profile directory.
 * Filesystem calls take an error_code, so failures come back as nullopt with a message rather than
 * as exceptions.
 */
#include "app/chromium/chromium_location.h"

#include <unistd.h>

#include <system_error>

#include "app/chromium/diagnostics.h"

namespace tavolen::app::chromium {

namespace fs = std::filesystem;

std::optional<fs::path> current_executable_dir(std::string* error) {
  std::error_code failure;
  const auto exe = fs::read_symlink("/proc/self/exe", failure);
  if (failure) {
    if (error) *error = failure.message();
    return std::nullopt;
  }
  // For /opt/app/tavolen this gives /opt/app.
  return exe.parent_path();
}

std::optional<fs::path> locate_chromium(const fs::path& executable_dir, std::ostream& err) {
  std::error_code failure;
  auto resolved = fs::canonical(executable_dir / kChromiumLinkName, failure);
  // canonical fails for a missing or dangling link; the second test catches a link that resolves
  // to something else, such as a directory.
  if (failure || !fs::is_regular_file(resolved, failure)) {
    err << "tavolen: CEF framework not found (unbundled build?); the browser pane is unavailable\n";
    return std::nullopt;
  }
  // Present but not a program this process may start.
  if (::access(resolved.c_str(), X_OK) != 0) {
    err << "tavolen: CEF framework failed to load; the browser pane is unavailable\n";
    return std::nullopt;
  }
  return resolved;
}

std::optional<fs::path> locate_chromium_for_current_executable(std::ostream& err) {
  std::string error;
  const auto dir = current_executable_dir(&error);
  if (!dir) {
    err << "tavolen: cannot resolve current_exe for CEF startup: " << error << "\n";
    return std::nullopt;
  }
  return locate_chromium(*dir, err);
}

std::optional<fs::path> browser_profile_dir(const fs::path& data_dir) {
  auto dir = data_dir / "browser-profile";
  std::error_code failure;
  fs::create_directories(dir, failure);
  // The error code decides, not the return value: create_directories also returns false when the
  // directory already exists.
  if (failure) {
    diagnostic(DiagnosticLevel::Error,
               "chromium: per-vault cache dir unavailable: " + failure.message());
    return std::nullopt;
  }
  return dir;
}

}  // namespace tavolen::app::chromium
