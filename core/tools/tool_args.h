#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavolen::core::tools {

// A required string argument of a tool call, or "missing string arg `key`"
// when the arguments are not an object or the member is absent or no string.
std::expected<std::string, std::string> required_string_arg(const nlohmann::json& args,
                                                            std::string_view key);

// An optional string argument: absent also when the member is no string.
std::optional<std::string> optional_string_arg(const nlohmann::json& args, std::string_view key);

}  // namespace tavolen::core::tools
