#pragma once

// Lets GoogleTest show a tool result (a JSON value or an error text) as
// text instead of its bytes.

#include <expected>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace nlohmann {

inline void PrintTo(const std::expected<json, std::string>& result, std::ostream* out) {
  if (result) {
    *out << "value " << result->dump();
  } else {
    *out << "error \"" << result.error() << "\"";
  }
}

}  // namespace nlohmann
