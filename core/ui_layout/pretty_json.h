#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace tavolen::core::ui_layout {

// Appends `value` as pretty JSON text: one member or element per line, each
// nested level two more spaces in than `level` levels, ": " after keys,
// empty arrays and objects as [] and {}, and no line break after the last
// closing bracket. Members come in the order the value holds them (sorted
// for nlohmann::json, inserted for nlohmann::ordered_json). Strings and
// numbers are written as the compact writer writes them.
void write_pretty_json(const nlohmann::json& value, std::string& out, std::size_t level = 0);
void write_pretty_json(const nlohmann::ordered_json& value, std::string& out,
                       std::size_t level = 0);

}  // namespace tavolen::core::ui_layout
