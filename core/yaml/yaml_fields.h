#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/yaml/yaml_error.h"

namespace tavolen::core::yaml {

// Readers of field values shared by the typed YAML records of skills, flavors
// and workflows, beyond the text readers of yaml_document.h. `source` is the
// text the node was read from.

// How a value is named in type errors once resolved by the YAML 1.2 core
// schema: "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
std::string describe_yaml_value(const YAML::Node& node);

// A count: a YAML integer in decimal or with a "0x", "0o" or "0b" prefix,
// optionally after a "+". A null gives absent; a negative number, a fraction,
// a quoted text or a collection is an error.
std::expected<std::optional<std::uint64_t>, YamlError> read_yaml_optional_u64(
    const YAML::Node& node);

// A boolean written unquoted: true/True/TRUE or false/False/FALSE (or tagged
// !!bool). A quoted word, a number or anything else is a type error.
std::expected<bool, YamlError> read_yaml_bool(const YAML::Node& node);

// A list of texts: a sequence of scalars, each as its written text. An empty
// plain value gives an empty list; a null written as a word ("~", "null"), a
// single scalar or a mapping is a type error.
std::expected<std::vector<std::string>, YamlError> read_yaml_text_list(const YAML::Node& node,
                                                                       std::string_view source);

// The text of a scalar that the core schema reads as a string (quoted, tagged
// !!str, or plain and not a null, boolean or number); none for anything else.
std::optional<std::string> yaml_string_scalar(const YAML::Node& node);

}  // namespace tavolen::core::yaml
