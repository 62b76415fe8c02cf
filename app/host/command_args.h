#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavolen::app {

// A record of string members: its name (as length errors give it) and its
// members' keys in declaration order.
struct RecordShape {
  std::string_view name;
  std::vector<std::string_view> fields;
};

// Reads the arguments of one interface command (a JSON object whose keys
// are the interface's camelCase names). Every failure is a decoding error
// (shown by its text alone) with the invalid-arguments text, which names the key, the command and
// the cause: "invalid args `id` for command `terminal_close`: expected an unsigned 64-bit integer,
// found a string".
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args)
      : command_(command), args_(args) {}

  using Text = std::expected<std::string, base::Error>;

  Text text(std::string_view key) const;
  // Absent and null both read as none.
  std::expected<std::optional<std::string>, base::Error> optional_text(std::string_view key) const;
  std::expected<std::uint64_t, base::Error> u64(std::string_view key) const;
  std::expected<std::uint16_t, base::Error> u16(std::string_view key) const;
  std::expected<double, base::Error> number(std::string_view key) const;
  std::expected<bool, base::Error> boolean(std::string_view key) const;
  std::expected<std::vector<std::string>, base::Error> texts(std::string_view key) const;
  // A string that must be one of `variants`.
  Text variant(std::string_view key, std::initializer_list<std::string_view> variants) const;
  // A record whose members are all strings, in the record's order: an
  // object that names them (other members are ignored), or an array of
  // exactly as many strings in that order.
  std::expected<std::vector<std::string>, base::Error> string_record(
      std::string_view key, const RecordShape& record) const;
  // An array of such records.
  std::expected<std::vector<std::vector<std::string>>, base::Error> string_records(
      std::string_view key, const RecordShape& record) const;
  // Any JSON value; an absent key reads as null.
  nlohmann::json any(std::string_view key) const;
  // Any JSON value, but the key must be there.
  std::expected<nlohmann::json, base::Error> required(std::string_view key) const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  base::Error invalid(std::string_view key, std::string_view cause) const;
  base::Error missing(std::string_view key) const;
  base::Error wrong_type(std::string_view key, std::string_view expected,
                         const nlohmann::json& found) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace tavolen::app
