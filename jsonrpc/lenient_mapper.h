#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jsonrpc/record_reader.h"

namespace tavolen::jsonrpc {

// Reads the members of params by the rules the core's methods have always
// answered with, which differ from ObjectMapper's:
//
//   - params that are not an object have no members (an array is not read
//     by position);
//   - a required text member that is absent, null or not a string answers
//     "missing `name`", at once, so the first member read that fails is
//     the one reported;
//   - an optional member of another type reads as absent, a flag of another
//     type as false;
//   - a list of texts that is not an array answers "missing `name`"; its
//     elements that are not strings are passed over.
//
//   bool from_json(const Value& v, SpacesRenameParams& r, Path p) {
//     LenientMapper o(v, p);
//     return o.map("slug", r.slug) && o.map("name", r.name);
//   }
//
// Rules of one record only (a member that must name a known provider, say)
// read the member's raw value through member() and report through fail().
class LenientMapper {
 public:
  LenientMapper(const Value& value, Path path) : value_(value), path_(path) {}

  // A required text member.
  bool map(std::string_view name, std::string& out);
  // A required id given as text.
  template <TextId Id>
  bool map(std::string_view name, Id& out) {
    std::string text;
    if (!map(name, text)) return false;
    out = Id(std::move(text));
    return true;
  }
  // An optional text member.
  bool map(std::string_view name, std::optional<std::string>& out);
  // An optional flag; `out` keeps its default unless the member is a boolean.
  bool map(std::string_view name, bool& out);
  // A required list of texts.
  bool map(std::string_view name, std::vector<std::string>& out);
  // An optional member as it stands, whatever its type (null included).
  bool map(std::string_view name, std::optional<Value>& out);
  // A required member of any type, null included; only its absence answers
  // "missing `name`".
  bool map_present(std::string_view name, Value& out);
  // An optional count: anything but a non-negative integer reads as absent.
  bool map(std::string_view name, std::optional<std::uint64_t>& out);
  // A required integer that fits 64 signed bits; anything else answers
  // "missing `name`".
  bool map(std::string_view name, std::int64_t& out);

  // The member's value, or null when it is absent (or params are no object).
  const Value* member(std::string_view name) const;
  // Fails the read with `message`.
  bool fail(std::string message) const { return path_.report(std::move(message)); }
  // "missing `name`".
  bool missing(std::string_view name) const;

 private:
  const Value& value_;
  Path path_;
};

// The params of a method that reads none: whatever is given (or nothing) is
// passed over.
struct NoParams {
  static constexpr ParamsRule kParamsRule = ParamsRule::kAbsentReadsAsEmpty;
  friend bool operator==(const NoParams&, const NoParams&) = default;
};
inline bool from_json(const Value&, NoParams&, Path) { return true; }

}  // namespace tavolen::jsonrpc
