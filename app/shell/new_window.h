#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace tavolen::app {

// The running executable ("/proc/self/exe" resolved).
std::expected<std::filesystem::path, std::error_code> current_executable();

// Starts `executable` (by default this program) without arguments, sharing
// the working directory, standard streams and environment, except that
// TAVOLEN_VAULT names `folder` (an empty folder leaves it unset: the child
// then serves its saved choice); no other descriptor of ours. A detached
// thread reaps the child; it is never signalled.
std::expected<void, std::error_code> open_in_new_window(const std::string& folder);
std::expected<void, std::error_code> open_in_new_window(const std::string& folder,
                                                        const std::filesystem::path& executable);

}  // namespace tavolen::app
