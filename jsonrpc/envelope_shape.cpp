/*
 * Callers ask for a shape's members one after another, then test accepted() once at the end. The
 * first refusal sticks and makes later lookups yield null. Array form takes elements in call
 * order, while object form looks names up.
 */
#include "jsonrpc/envelope_shape.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace tavolen::jsonrpc {

EnvelopeShape::EnvelopeShape(const ParsedJson& document, nlohmann::json::json_pointer where,
                             nlohmann::json& value)
    : document_(document), where_(std::move(where)), value_(value) {
  if (!value_.is_object() && !value_.is_array()) refused_ = true;
}

nlohmann::json* EnvelopeShape::next(std::string_view name) {
  if (refused_) return nullptr;
  if (value_.is_array()) {
    auto& elements = *value_.get_ptr<nlohmann::json::array_t*>();
    if (next_index_ >= elements.size()) {
      ++next_index_;
      return nullptr;
    }
    return &elements[next_index_++];
  }
  auto& members = *value_.get_ptr<nlohmann::json::object_t*>();
  const auto found = members.find(name);
  if (found == members.end()) return nullptr;
  // Only names the shape asks for are checked; other members of an object are ignored, repeated or
  // not.
  if (document_.has_duplicate(where_, name)) {
    refused_ = true;
    return nullptr;
  }
  return &found->second;
}

nlohmann::json* EnvelopeShape::required(std::string_view name) {
  nlohmann::json* member = next(name);
  if (member == nullptr) refused_ = true;
  return member;
}

// A repeated member yields null here too, but it also refuses the shape, so accepted() tells it
// from an absent one.
nlohmann::json* EnvelopeShape::optional(std::string_view name) {
  nlohmann::json* member = next(name);
  return member != nullptr && !member->is_null() ? member : nullptr;
}

bool EnvelopeShape::accepted() const {
  if (refused_) return false;
  // Optional reads may run past the end: after three reads, two elements pass (2 <= 3) and four
  // are refused.
  if (value_.is_array()) return value_.size() <= next_index_;
  return true;
}

std::optional<RequestId> read_request_id(const nlohmann::json& value) {
  if (value.is_string()) return RequestId(value.get<std::string>());
  // is_number_integer() also holds for unsigned values, which need the range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return RequestId(value.get<std::int64_t>());
  }
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return RequestId(static_cast<std::int64_t>(number));
    }
  }
  return std::nullopt;
}

}  // namespace tavolen::jsonrpc
