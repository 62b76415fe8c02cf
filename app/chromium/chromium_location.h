#pragma once

// Where the browser pane finds Chromium and keeps its profile. Chromium is
// the system's package; the build puts a link named "chromium" beside the
// executables, pointing at it, and the pane uses whatever the link resolves
// to. The helper that starts Chromium, "tavolen-helper", lies beside the
// executables too.

#include <filesystem>
#include <optional>
#include <ostream>

namespace tavolen::app::chromium {

// The name of the link to Chromium and of the helper, beside the executables.
inline constexpr const char* kChromiumLinkName = "chromium";
inline constexpr const char* kHelperName = "tavolen-helper";

// What the pane answers while Chromium cannot be used.
inline constexpr const char* kChromiumUnavailable = "Chromium is not available yet";

// The directory of the running executable (/proc/self/exe), or the error
// text of the failure.
std::optional<std::filesystem::path> current_executable_dir(std::string* error = nullptr);

// Resolves the link beside the executables in `executable_dir` to the real
// path of Chromium. When it is missing or dangling, prints the start-up
// message to `err` and answers nothing: the pane is then unavailable for the
// life of the process.
std::optional<std::filesystem::path> locate_chromium(const std::filesystem::path& executable_dir,
                                                     std::ostream& err);

// The same for the running executable: also reports an executable path that
// cannot be resolved.
std::optional<std::filesystem::path> locate_chromium_for_current_executable(std::ostream& err);

// <data dir>/browser-profile, created with its parents (0777 less the umask).
// On failure an error event "chromium: per-vault cache dir unavailable: "
// and nothing: the caller does not start Chromium.
std::optional<std::filesystem::path> browser_profile_dir(const std::filesystem::path& data_dir);

}  // namespace tavolen::app::chromium
