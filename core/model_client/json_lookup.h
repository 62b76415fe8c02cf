#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavolen::core::model_client {

// Lenient lookups into provider JSON: a path through nested objects finds
// nothing as soon as a step is not an object or lacks the member.
const nlohmann::json* find_path(const nlohmann::json& value,
                                std::initializer_list<std::string_view> path);

// The text at the path when it is a JSON string.
std::optional<std::string> string_at(const nlohmann::json& value,
                                     std::initializer_list<std::string_view> path);

// The number at the path when it is a non-negative integer.
std::optional<std::uint64_t> count_at(const nlohmann::json& value,
                                      std::initializer_list<std::string_view> path);

}  // namespace tavolen::core::model_client
