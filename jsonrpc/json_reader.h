#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "jsonrpc/json_error.h"
#include "jsonrpc/repeated_members.h"

namespace tavolen::jsonrpc {

// Arrays and objects may nest this deep, the outermost one counted; one
// level more fails with "recursion limit exceeded".
inline constexpr std::size_t kMaxJsonNesting = 127;

struct ParsedJson {
  nlohmann::json value;
  std::vector<DuplicatePlace> places;
  std::vector<DuplicateMember> duplicates;
  // A value the reader could not hold was read as null
  // (JsonReadOptions::unholdable_as_null).
  bool replaced_unholdable = false;

  bool has_duplicate(const nlohmann::json::json_pointer& object, std::string_view name) const;
  // The duplicates inside the value at `root`, their places taken from it.
  RepeatedMembers repeated_below(const nlohmann::json::json_pointer& root) const {
    return RepeatedMembers(places, duplicates, root);
  }
};

// How the reader treats a \u escape of a UTF-16 surrogate that has no partner.
// Such an escape is well-formed JSON (a web page's JSON.stringify writes one
// for broken text), but it names no character: refusing it is the strict
// default; replacing it with U+FFFD suits input that must be answered.
struct JsonReadOptions {
  bool replace_lone_surrogates = false;
  // Values that are well-formed but cannot be held: a number beyond the
  // range of a double, and an array or object nested deeper than
  // kMaxJsonNesting (checked whole however deep it goes). Refused by
  // default; read as null for input whose other members must not be lost
  // with them (ParsedJson::replaced_unholdable tells).
  bool unholdable_as_null = false;
};

// A strict reader of exactly one JSON value. Numbers are held as unsigned
// 64-bit integers (non-negative), signed 64-bit integers (negative) or
// doubles (a fraction, an exponent, or an integer beyond the 64-bit ranges).
// Text must be UTF-8; after the value only spaces, tabs, line feeds and
// carriage returns may follow ("trailing characters" otherwise).
std::expected<ParsedJson, JsonError> read_json(std::string_view text, JsonReadOptions options = {});

}  // namespace tavolen::jsonrpc
