#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/yaml/yaml_error.h"

namespace tavolen::core::flavors {

// Whom agents of a flavor may spawn: one word (in YAML a string scalar), or a
// list of flavor names. "none" in any letter case, and the empty list, allow
// no child; any other word allows every child; a list allows the flavors it
// names.
struct CanSpawn {
  std::variant<std::string, std::vector<std::string>> value = std::string("none");

  friend bool operator==(const CanSpawn&, const CanSpawn&) = default;
};

// How agents of a flavor run: the policy sidecar "tavolen.yaml" of a flavor.
// A flavor without one gets the defaults of an empty sidecar.
struct FlavorPolicy {
  std::vector<std::string> preferred_executors;  // "preferred_executors": executor names
  CanSpawn can_spawn;                            // "can_spawn"; "none" when absent
  std::optional<std::uint64_t> token_cap;        // "token_cap": a token budget
  std::optional<std::string> model;              // "model": a model id

  // Reads the sidecar's whole text; a text without a document (empty, only
  // blank lines or comments) gives the defaults. Any error rejects the whole
  // sidecar.
  static std::expected<FlavorPolicy, yaml::YamlError> from_yaml(std::string_view text);

  friend bool operator==(const FlavorPolicy&, const FlavorPolicy&) = default;
};

// The refusal an agent of the flavor `parent_flavor` gets when it asks to
// spawn a child of `child_flavor` (none for a child without a flavor), or
// none when the policy allows it.
std::optional<std::string> spawn_refusal(std::string_view parent_flavor, const CanSpawn& can_spawn,
                                         const std::optional<std::string>& child_flavor);

}  // namespace tavolen::core::flavors
