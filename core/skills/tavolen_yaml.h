#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/yaml/yaml_error.h"

namespace tavolen::core::skills {

// One tool a skill calls, with the effect it has ("write", "input", ...).
struct ToolDep {
  std::string name;    // "name"; required
  std::string effect;  // "effect"; empty when absent

  friend bool operator==(const ToolDep&, const ToolDep&) = default;
};

// What a skill needs.
struct Dependencies {
  std::vector<ToolDep> tools;            // "tools"
  std::vector<std::string> mcp_servers;  // "mcp_servers": server names

  friend bool operator==(const Dependencies&, const Dependencies&) = default;
};

// How results of a skill may be reused.
struct CacheSpec {
  std::optional<std::uint64_t> ttl_secs;  // "ttl_secs", or its alias "ttl"
  std::vector<std::string> key_args;      // "key_args": argument names

  friend bool operator==(const CacheSpec&, const CacheSpec&) = default;
};

struct Policy {
  bool allow_implicit_invocation = false;  // "allow_implicit_invocation"

  friend bool operator==(const Policy&, const Policy&) = default;
};

// The policy sidecar "tavolen.yaml" of a skill. A skill without one gets the
// defaults of an empty sidecar.
struct TavolenYaml {
  nlohmann::json interface;  // "interface": any value, held as read; null when absent
  Dependencies dependencies;
  std::optional<CacheSpec> cache;
  Policy policy;

  // Reads the sidecar's whole text; a text without a document (empty, only
  // blank lines or comments) gives the defaults. Any error rejects the whole
  // sidecar.
  static std::expected<TavolenYaml, yaml::YamlError> from_yaml(std::string_view text);

  friend bool operator==(const TavolenYaml&, const TavolenYaml&) = default;
};

// How a skill acts on the world, by the effects of its tools.
enum class SkillClass { ReadOnly, UserMediated, WriteEffecting };

// "read_only", "user_mediated", "write_effecting".
std::string_view to_string(SkillClass skill_class);

// A tool with the effect "write" makes the skill write-effecting; else one with
// "input" makes it user-mediated; else it is read-only. Effects are compared
// exactly and case-sensitively.
SkillClass classify_skill(const TavolenYaml& sidecar);

}  // namespace tavolen::core::skills
