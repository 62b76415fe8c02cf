#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/yaml/yaml_error.h"

namespace YAML {
class Node;
}

namespace tavolen::core::yaml {

struct YamlValue;

// A YAML mapping that keeps its entries in document order, each key once.
class YamlMapping {
 public:
  using Entry = std::pair<YamlValue, YamlValue>;

  const std::vector<Entry>& entries() const { return entries_; }
  // Defined below YamlValue: the entry type must be complete first.
  std::size_t size() const;
  bool empty() const;

  // The value of the entry whose key is the text `key`, or null when absent.
  const YamlValue* find(std::string_view key) const;
  // Sets a text key: an existing entry keeps its place, a new one is appended.
  void insert_or_assign(std::string key, YamlValue value);
  // Removes a text key; the last entry takes the removed entry's place.
  // Returns whether the key was there.
  bool swap_remove(std::string_view key);
  // Appends without looking for an equal key (readers check duplicates).
  void append(YamlValue key, YamlValue value);

  friend bool operator==(const YamlMapping&, const YamlMapping&);

 private:
  std::vector<Entry> entries_;
};

using YamlSequence = std::vector<YamlValue>;

// A generic YAML value: null, boolean, integer, floating-point number, text,
// sequence or mapping, resolved by the YAML 1.2 core schema. A value written
// with an explicit tag of its own (not one of the core schema's) keeps it.
struct YamlValue {
  using Null = std::monostate;
  using Data = std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string,
                            YamlSequence, YamlMapping>;

  Data data;
  std::string tag;  // e.g. "!custom"; empty when the value carries no tag

  YamlValue() = default;
  YamlValue(Data value, std::string value_tag = {})
      : data(std::move(value)), tag(std::move(value_tag)) {}
  static YamlValue text(std::string value) { return YamlValue(Data(std::move(value))); }

  bool is_null() const { return std::holds_alternative<Null>(data); }
  const std::string* as_text() const { return std::get_if<std::string>(&data); }
  const YamlMapping* as_mapping() const { return std::get_if<YamlMapping>(&data); }
  const YamlSequence* as_sequence() const { return std::get_if<YamlSequence>(&data); }
  const bool* as_bool() const { return std::get_if<bool>(&data); }

  friend bool operator==(const YamlValue&, const YamlValue&) = default;
};

inline std::size_t YamlMapping::size() const { return entries_.size(); }
inline bool YamlMapping::empty() const { return entries_.empty(); }

// Reads any single YAML document into a generic value; an empty document
// (e.g. "---" alone) is null. Text without a document is an end-of-stream error.
std::expected<YamlValue, YamlError> yaml_value_from_str(std::string_view text);

// Converts one node of a loaded document by the same rules.
std::expected<YamlValue, YamlError> yaml_value_from_node(const YAML::Node& node);

// Reads a single YAML document whose root is a mapping (an empty document is
// an empty mapping). Another root, or a key given twice, is an error.
std::expected<YamlMapping, YamlError> yaml_mapping_from_str(std::string_view text);

// Writes the value as YAML text ending in a line break, so that reading it
// back gives an equal value (mappings in block style, texts quoted when a
// plain scalar would read as something else).
std::expected<std::string, YamlError> yaml_to_string(const YamlValue& value);
std::expected<std::string, YamlError> yaml_to_string(const YamlMapping& mapping);

}  // namespace tavolen::core::yaml
