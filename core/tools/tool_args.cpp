#include "core/tools/tool_args.h"

namespace tavolen::core::tools {

std::expected<std::string, std::string> required_string_arg(const nlohmann::json& args,
                                                            std::string_view key) {
  if (args.is_object()) {
    const auto found = args.find(key);
    if (found != args.end() && found->is_string()) return found->get<std::string>();
  }
  return std::unexpected("missing string arg `" + std::string(key) + "`");
}

std::optional<std::string> optional_string_arg(const nlohmann::json& args, std::string_view key) {
  auto value = required_string_arg(args, key);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace tavolen::core::tools
