/*
 * Reads one string from JSON arguments. Arguments that are no object, an absent key and a value of
 * another type share one error.
 */
#include "core/file_tools/string_arg.h"

namespace tavolen::core::file_tools {

std::expected<std::string, std::string> required_string_arg(const nlohmann::json& args,
                                                            std::string_view key) {
  if (args.is_object()) {
    const auto found = args.find(key);
    if (found != args.end() && found->is_string()) return found->get<std::string>();
  }
  return std::unexpected("missing string arg `" + std::string(key) + "`");
}

}  // namespace tavolen::core::file_tools
