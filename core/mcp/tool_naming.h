#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tavolen::core::mcp {

inline constexpr std::size_t kMaxToolNameBytes = 128;

// The name the model sees for tool `tool` of server `server`: "server__tool"
// with every character other than an ASCII letter, digit, "_" or "-"
// (a multi-byte character counted once) replaced by "_", cut to 128 bytes.
std::string sanitize_tool_name(std::string_view server, std::string_view tool);

// False only when the tool's metadata ("_meta") has a "ui" object whose
// "visibility" array does not hold the string "model": such a tool is meant
// for an interface, not for the model. Null stands for no metadata.
bool tool_is_model_visible(const nlohmann::json& meta);

}  // namespace tavolen::core::mcp
