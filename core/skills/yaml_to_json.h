#pragma once

#include <yaml-cpp/yaml.h>

#include <expected>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/yaml/yaml_error.h"

namespace tavolen::core::skills {

// Holds a YAML value of any shape as a JSON value: scalars resolved by the
// YAML 1.2 core schema (null, boolean, integer, floating-point number, text),
// sequences as arrays, mappings as objects keyed by each key's written text
// (a later equal key replaces an earlier one). Tags other than the core
// schema's are dropped. A key that is a collection is a type error, and so is
// a value that expands (through aliases) to too many values. `source` is the
// text the node was read from.
std::expected<nlohmann::json, yaml::YamlError> yaml_to_json(const YAML::Node& node,
                                                            std::string_view source);

}  // namespace tavolen::core::skills
