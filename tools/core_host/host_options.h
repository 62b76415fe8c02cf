#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace tavolen::tools {

// The command line of the headless core host.
struct HostOptions {
  std::filesystem::path data_dir;
};

inline constexpr std::string_view kHostUsage = "usage: tavolen-core --data-dir DIR";

// Reads `--data-dir DIR` or `--data-dir=DIR` (the program name excluded);
// none for anything else, a missing or empty directory included.
std::optional<HostOptions> parse_host_options(std::span<const std::string_view> arguments);

}  // namespace tavolen::tools
