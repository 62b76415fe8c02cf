/*
 * Reads optional fields out of parsed JSON. Both typed readers walk the path through the shared
 * lookup and check the type before converting, so a mistyped field reads the same as a missing
 * one.
 */
#include "core/model_client/json_lookup.h"

namespace tavolen::core::model_client {

const nlohmann::json* find_path(const nlohmann::json& value,
                                std::initializer_list<std::string_view> path) {
  // An empty path skips the loop and yields the value itself.
  const nlohmann::json* current = &value;
  for (std::string_view name : path) {
    if (!current->is_object()) return nullptr;
    auto it = current->find(name);
    if (it == current->end()) return nullptr;
    // Points into the caller's value, so the result is good only while that value lives
    // unmodified.
    current = &*it;
  }
  return current;
}

std::optional<std::string> string_at(const nlohmann::json& value,
                                     std::initializer_list<std::string_view> path) {
  const nlohmann::json* found = find_path(value, path);
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::uint64_t> count_at(const nlohmann::json& value,
                                      std::initializer_list<std::string_view> path) {
  const nlohmann::json* found = find_path(value, path);
  // In parsed text 7 is stored as unsigned, but -7 and 7.0 are not, so those two give nullopt.
  if (!found || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

}  // namespace tavolen::core::model_client
