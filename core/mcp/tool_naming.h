#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tavolen::core::mcp {

inline constexpr std::size_t kMaxToolNameBytes = 128;

// The name the model sees for tool `tool` of server `server`: "server__tool"
// with every character other than an ASCII letter, digit, "_" or "-"
// (a multi-byte character counted once) replaced by "_", cut to 128 bytes.
std::string sanitize_tool_name(std::string_view server, std::string_view tool);

// True when the tool's own name leaves nothing to call it by once sanitised:
// it holds no ASCII letter or digit (empty, or only characters that become
// "_"). Such a tool is not offered to the model.
bool tool_name_sanitises_to_nothing(std::string_view tool);

// `name` when `taken(name)` is false; otherwise the name with the first
// suffix "_2", "_3", ... that is not taken, the name cut first so that the
// whole stays within 128 bytes. Sanitised names are ASCII, so any cut is
// a whole character.
std::string distinct_tool_name(const std::string& name,
                               const std::function<bool(std::string_view)>& taken);

// False only when the tool's metadata ("_meta") has a "ui" object whose
// "visibility" array does not hold the string "model": such a tool is meant
// for an interface, not for the model. Null stands for no metadata.
bool tool_is_model_visible(const nlohmann::json& meta);

}  // namespace tavolen::core::mcp
