#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "jsonrpc/json_error.h"
#include "jsonrpc/json_reader.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::core::workflows {

// Reads the whole text of a record stored as one JSON object: syntax errors
// carry their position; a root that is not an object, or one of `keys` given
// twice in it, is refused.
std::expected<jsonrpc::ParsedJson, jsonrpc::JsonError> read_record_object(
    std::string_view text, std::string_view record_name, std::span<const std::string_view> keys);

// Reads the member `key` of `object` into `out` when it is present (absent
// members keep the value `out` holds); false with the error in `path` when
// its value has the wrong shape.
template <class T>
bool read_member(const nlohmann::json& object, std::string_view key, T& out, jsonrpc::Path path) {
  const auto member = object.find(key);
  if (member == object.end()) return true;
  return jsonrpc::read_value(*member, out, path);
}

}  // namespace tavolen::core::workflows
