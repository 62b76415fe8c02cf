#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolen::core::tools {

// A required string argument of a tool call, or "missing string arg `key`"
// (invalid params) when the arguments are not an object or the member is
// absent or no string.
std::expected<std::string, base::Error> required_string_arg(const nlohmann::json& args,
                                                            std::string_view key);

// Why the call's arguments could not be read, when the model's text for
// them was not one JSON value: "the tool input is not valid UTF-8 (...)" for
// a lone surrogate or bytes that are no UTF-8, else "the tool input is not
// valid JSON (...)". None for arguments that were read.
std::optional<std::string> unreadable_input_text(const nlohmann::json& args);

// An optional string argument: absent also when the member is no string.
std::optional<std::string> optional_string_arg(const nlohmann::json& args, std::string_view key);

}  // namespace tavolen::core::tools
