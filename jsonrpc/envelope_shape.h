#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "jsonrpc/json_reader.h"
#include "jsonrpc/request_id.h"

namespace tavolen::jsonrpc {

// Matches one envelope shape against a held value, in object form (members
// by name; a member of the shape that occurs twice refuses the value) or
// array form (members by position; surplus elements refuse it). Shapes only
// accept or refuse: an envelope that fits no shape has one fixed error text.
class EnvelopeShape {
 public:
  EnvelopeShape(const ParsedJson& document, nlohmann::json::json_pointer where,
                nlohmann::json& value);

  // The member's value; none (and the shape refused) when it is missing.
  nlohmann::json* required(std::string_view name);
  // The member's value; none when it is missing or null.
  nlohmann::json* optional(std::string_view name);
  // True when every member read fitted and no array element is left over.
  bool accepted() const;

  void refuse() { refused_ = true; }
  const nlohmann::json::json_pointer& where() const { return where_; }

 private:
  nlohmann::json* next(std::string_view name);

  const ParsedJson& document_;
  nlohmann::json::json_pointer where_;
  nlohmann::json& value_;
  std::size_t next_index_ = 0;
  bool refused_ = false;
};

// A string, or an integer within the signed 64-bit range; none otherwise.
std::optional<RequestId> read_request_id(const nlohmann::json& value);

}  // namespace tavolen::jsonrpc
