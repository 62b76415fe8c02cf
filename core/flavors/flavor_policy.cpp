/*
 * Reads a flavor's policy from YAML text and decides from its spawn rule whether a child may be
 * started. Reading runs a table of fields whose readers fill one policy object, which is returned
 * only if the whole record was read. The word of a rule is stored as written, so the letter case
 * of `none` is settled when deciding, not when reading. A refusal is a message, and an empty
 * result means permission.
 */
#include "core/flavors/flavor_policy.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/try.h"
#include "core/yaml/yaml_document.h"
#include "core/yaml/yaml_fields.h"

namespace tavolen::core::flavors {
namespace {

using yaml::YamlError;
using Read = std::expected<void, YamlError>;

// The two forms are tried in order: a string scalar, then a sequence of
// string scalars. Nulls, numbers, booleans and mappings match neither.
std::expected<CanSpawn, YamlError> read_can_spawn(const YAML::Node& node) {
  if (auto word = yaml::yaml_string_scalar(node)) return CanSpawn{std::move(*word)};
  if (node.IsSequence()) {
    std::vector<std::string> names;
    for (const YAML::Node& item : node) {
      auto name = yaml::yaml_string_scalar(item);
      // Stopping early leaves `names` shorter than the sequence, which the size test below turns
      // into an error: `[builder, 3]` collects one name of two. An empty sequence passes with zero
      // of zero.
      if (!name) break;
      names.push_back(std::move(*name));
    }
    if (names.size() == node.size()) return CanSpawn{std::move(names)};
  }
  // The position is that of the whole value, not of the item that failed to match.
  return std::unexpected(
      YamlError::at("data did not match any variant of untagged enum CanSpawn", node.Mark()));
}

std::string join(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

std::string no_spawn_refusal(std::string_view parent_flavor) {
  return "the `" + std::string(parent_flavor) +
         "` flavor is not allowed to spawn sub-agents (can_spawn: none); do this work inline "
         "instead.";
}

}  // namespace

std::expected<FlavorPolicy, YamlError> FlavorPolicy::from_yaml(std::string_view text) {
  const YAML::Node root = TRY(yaml::load_single_document_or_empty(text));
  FlavorPolicy policy;
  // The readers capture `policy` by reference; a key that is absent leaves its member at the
  // default.
  const yaml::YamlField fields[] = {
      {"preferred_executors",
       {"preferred_executors"},
       [&](const YAML::Node& node) -> Read {
         policy.preferred_executors = TRY(yaml::read_yaml_text_list(node, text));
         return {};
       }},
      {"can_spawn",
       {"can_spawn"},
       [&](const YAML::Node& node) -> Read {
         policy.can_spawn = TRY(read_can_spawn(node));
         return {};
       }},
      {"token_cap",
       {"token_cap"},
       [&](const YAML::Node& node) -> Read {
         policy.token_cap = TRY(yaml::read_yaml_optional_u64(node));
         return {};
       }},
      {"model",
       {"model"},
       [&](const YAML::Node& node) -> Read {
         policy.model = TRY(yaml::read_yaml_optional_text(node));
         return {};
       }},
  };
  TRY(yaml::read_yaml_record(root, fields, text));
  return policy;
}

std::optional<std::string> spawn_refusal(std::string_view parent_flavor, const CanSpawn& can_spawn,
                                         const std::optional<std::string>& child_flavor) {
  if (const auto* word = std::get_if<std::string>(&can_spawn.value)) {
    // Only this word forbids; `no` is a different word and so allows any child.
    if (base::equals_ignoring_ascii_case(*word, "none")) return no_spawn_refusal(parent_flavor);
    return std::nullopt;
  }
  const auto& names = std::get<std::vector<std::string>>(can_spawn.value);
  // Handled ahead of the list message, which would otherwise offer an empty choice `[]`.
  if (names.empty()) return no_spawn_refusal(parent_flavor);
  // Names match exactly, so a list holding `builder` refuses `Builder`. A child without a flavor
  // cannot be in a list and is refused too, though a word such as `any` lets it through.
  if (child_flavor && std::ranges::find(names, *child_flavor) != names.end()) return std::nullopt;
  const std::string requested = child_flavor ? *child_flavor : "an unflavored sub-agent";
  return "the `" + std::string(parent_flavor) + "` flavor may only spawn [" + join(names) + "]; " +
         requested + " is not allowed \u2014 pick one of those flavors.";
}

}  // namespace tavolen::core::flavors
