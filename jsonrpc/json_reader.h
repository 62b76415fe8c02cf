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

// Where a repeated member was found: a step from the object's parent place
// (kNoPlace for the document itself), by member name or by array index.
// Places form a tree shared by every duplicate below them, so recording a
// duplicate never copies the names of its ancestors.
struct DuplicatePlace {
  static constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);
  std::size_t parent = kNoPlace;
  std::string key;  // empty for an array index
  std::size_t index = 0;
  bool by_key = false;
};

// A member name that occurred more than once in one object of the input. The
// held value keeps only the last occurrence; shapes that must refuse repeated
// members look their object up here. `object` is an index into the places,
// kNoPlace for the document's own object.
struct DuplicateMember {
  std::size_t object = DuplicatePlace::kNoPlace;
  std::string name;
};

struct ParsedJson {
  nlohmann::json value;
  std::vector<DuplicatePlace> places;
  std::vector<DuplicateMember> duplicates;

  bool has_duplicate(const nlohmann::json::json_pointer& object, std::string_view name) const;

 private:
  bool place_is(std::size_t place, nlohmann::json::json_pointer object) const;
};

// How the reader treats a \u escape of a UTF-16 surrogate that has no partner.
// Such an escape is well-formed JSON (a web page's JSON.stringify writes one
// for broken text), but it names no character: refusing it is the strict
// default; replacing it with U+FFFD suits input that must be answered.
struct JsonReadOptions {
  bool replace_lone_surrogates = false;
};

// A strict reader of exactly one JSON value. Numbers are held as unsigned
// 64-bit integers (non-negative), signed 64-bit integers (negative) or
// doubles (a fraction, an exponent, or an integer beyond the 64-bit ranges).
// Text must be UTF-8; after the value only spaces, tabs, line feeds and
// carriage returns may follow ("trailing characters" otherwise).
std::expected<ParsedJson, JsonError> read_json(std::string_view text, JsonReadOptions options = {});

}  // namespace tavolen::jsonrpc
