#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "jsonrpc/json_error.h"

namespace tavolen::jsonrpc {

// Arrays and objects may nest this deep, the outermost one counted; one
// level more fails with "recursion limit exceeded".
inline constexpr std::size_t kMaxJsonNesting = 127;

// A member name that occurred more than once in one object of the input. The
// held value keeps only the last occurrence; shapes that must refuse repeated
// members look their object up here.
struct DuplicateMember {
  nlohmann::json::json_pointer object;
  std::string name;
  friend bool operator==(const DuplicateMember&, const DuplicateMember&) = default;
};

struct ParsedJson {
  nlohmann::json value;
  std::vector<DuplicateMember> duplicates;

  bool has_duplicate(const nlohmann::json::json_pointer& object, std::string_view name) const;
};

// A strict reader of exactly one JSON value. Numbers are held as unsigned
// 64-bit integers (non-negative), signed 64-bit integers (negative) or
// doubles (a fraction, an exponent, or an integer beyond the 64-bit ranges).
// Text must be UTF-8; after the value only spaces, tabs, line feeds and
// carriage returns may follow ("trailing characters" otherwise).
std::expected<ParsedJson, JsonError> read_json(std::string_view text);

}  // namespace tavolen::jsonrpc
