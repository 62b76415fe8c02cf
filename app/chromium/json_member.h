#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavolen::app::chromium {

// The string member `name` of a DevTools object; empty when the value is
// not an object, or the member is missing or not a string.
inline std::string string_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

}  // namespace tavolen::app::chromium
