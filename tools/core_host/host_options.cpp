#include "tools/core_host/host_options.h"

namespace tavolen::tools {

std::optional<HostOptions> parse_host_options(std::span<const std::string_view> arguments) {
  constexpr std::string_view kFlag = "--data-dir";
  std::optional<std::string_view> data_dir;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    std::optional<std::string_view> value;
    if (argument == kFlag && i + 1 < arguments.size()) {
      value = arguments[++i];
    } else if (argument.starts_with(kFlag) && argument.substr(kFlag.size()).starts_with('=')) {
      value = argument.substr(kFlag.size() + 1);
    }
    // Unknown arguments and a repeated directory are usage errors.
    if (!value || value->empty() || data_dir) return std::nullopt;
    data_dir = value;
  }
  if (!data_dir) return std::nullopt;
  return HostOptions{std::filesystem::path(*data_dir)};
}

}  // namespace tavolen::tools
