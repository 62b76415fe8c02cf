#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Items of JSON arrays. Each takes the array's items; a value that is not an
// array has none.
namespace tavolen::core::lists {

// The items that are strings; other items are skipped.
std::vector<std::string> collect_string_items(const nlohmann::json& array);

// The string items, each trimmed of white space; empty ones are skipped.
std::vector<std::string> collect_trimmed_string_items(const nlohmann::json& array);

// All or nothing: every item's text when all items are strings (an empty
// array gives an empty list), none as soon as one item is not a string.
std::optional<std::vector<std::string>> json_array_to_strings(const nlohmann::json& array);

}  // namespace tavolen::core::lists
