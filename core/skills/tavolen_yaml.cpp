/*
 * Turns the text of a policy sidecar into a TavolenYaml and derives a skill's class from it.
 * from_yaml loads the document and hands its root to SidecarReader, which describes each record by
 * a table of fields whose readers write into the result. An error from a nested reader travels up
 * through every level and ends the read. classify_skill works on the finished record and looks at
 * nothing but the effects of its tools.
 */
#include "core/skills/tavolen_yaml.h"

#include <algorithm>

#include "base/try.h"
#include "core/skills/yaml_to_json.h"
#include "core/yaml/yaml_document.h"
#include "core/yaml/yaml_fields.h"

namespace tavolen::core::skills {
namespace {

using yaml::YamlError;
using yaml::YamlField;
using Read = std::expected<void, YamlError>;

// Reads the fields of one nested record: a mapping, or an empty value for
// the defaults; a null written as a word is a type error.
class SidecarReader {
 public:
  // Keeps a view, not a copy, so the text must outlive the reader. from_yaml meets this by using a
  // temporary reader within one statement.
  explicit SidecarReader(std::string_view source) : source_(source) {}

  Read read(const YAML::Node& root, TavolenYaml& out) const {
    const YamlField fields[] = {
        {"interface",
         {"interface"},
         [&](const YAML::Node& node) -> Read {
           out.interface = TRY(yaml_to_json(node, source_));
           return {};
         }},
        {"dependencies",
         {"dependencies"},
         [&](const YAML::Node& node) { return read_dependencies(node, out.dependencies); }},
        {"cache",
         {"cache"},
         [&](const YAML::Node& node) -> Read {
           // A null leaves out.cache untouched, while a mapping, even an empty one, assigns a
           // CacheSpec. The spec is filled locally first, so a failed read does not store half of
           // it.
           if (yaml::is_yaml_null(node)) return {};
           CacheSpec cache;
           TRY(read_cache(node, cache));
           out.cache = std::move(cache);
           return {};
         }},
        {"policy",
         {"policy"},
         [&](const YAML::Node& node) { return read_policy(node, out.policy); }},
    };
    return yaml::read_yaml_record(root, fields, source_);
  }

 private:
  Read read_dependencies(const YAML::Node& node, Dependencies& out) const {
    const YamlField fields[] = {
        {"tools", {"tools"}, [&](const YAML::Node& value) { return read_tools(value, out.tools); }},
        {"mcp_servers",
         {"mcp_servers"},
         yaml::read_into(out.mcp_servers, yaml::read_yaml_text_list, source_)},
    };
    return yaml::read_yaml_record(node, fields, source_);
  }

  Read read_tools(const YAML::Node& node, std::vector<ToolDep>& out) const {
    // An empty `tools:` adds nothing. Any other value that is not a sequence is refused, with its
    // position in the message.
    if (yaml::is_empty_plain_value(node, source_)) return {};
    if (!node.IsSequence()) {
      return std::unexpected(YamlError::at(
          "invalid type: " + yaml::describe_yaml_value(node) + ", expected a sequence",
          node.Mark()));
    }
    for (const YAML::Node& item : node) {
      // Declared inside the loop so that each item starts from the defaults; an effect left out
      // does not carry over from the item before.
      ToolDep tool;
      const YamlField fields[] = {
          {"name", {"name"}, yaml::read_into(tool.name, yaml::read_yaml_text, source_), true},
          {"effect", {"effect"}, yaml::read_into(tool.effect, yaml::read_yaml_text, source_)},
      };
      TRY(yaml::read_yaml_record(item, fields, source_));
      out.push_back(std::move(tool));
    }
    return {};
  }

  Read read_cache(const YAML::Node& node, CacheSpec& out) const {
    const YamlField fields[] = {
        {"ttl_secs",
         {"ttl_secs", "ttl"},
         [&](const YAML::Node& value) -> Read {
           out.ttl_secs = TRY(yaml::read_yaml_optional_u64(value));
           return {};
         }},
        {"key_args",
         {"key_args"},
         yaml::read_into(out.key_args, yaml::read_yaml_text_list, source_)},
    };
    return yaml::read_yaml_record(node, fields, source_);
  }

  Read read_policy(const YAML::Node& node, Policy& out) const {
    const YamlField fields[] = {
        {"allow_implicit_invocation",
         {"allow_implicit_invocation"},
         [&](const YAML::Node& value) -> Read {
           out.allow_implicit_invocation = TRY(yaml::read_yaml_bool(value));
           return {};
         }},
    };
    return yaml::read_yaml_record(node, fields, source_);
  }

  std::string_view source_;
};

}  // namespace

std::expected<TavolenYaml, YamlError> TavolenYaml::from_yaml(std::string_view text) {
  const YAML::Node root = TRY(yaml::load_single_document_or_empty(text));
  TavolenYaml sidecar;
  // The readers fill sidecar as they go, but it is returned only when all of them succeed, so
  // callers do not see a partly read record.
  TRY(SidecarReader(text).read(root, sidecar));
  return sidecar;
}

std::string_view to_string(SkillClass skill_class) {
  // There is no default case, so compilers can warn when a new enumerator is not handled. ReadOnly
  // breaks out to the final return, which also gives any value outside the enumerators a result.
  switch (skill_class) {
    case SkillClass::WriteEffecting:
      return "write_effecting";
    case SkillClass::UserMediated:
      return "user_mediated";
    case SkillClass::ReadOnly:
      break;
  }
  return "read_only";
}

// Comparison is exact and case-sensitive. A skill without tools, or whose effects are neither
// "write" nor "input", ends up ReadOnly.
SkillClass classify_skill(const TavolenYaml& sidecar) {
  const auto& tools = sidecar.dependencies.tools;
  const auto has_effect = [&tools](std::string_view effect) {
    return std::ranges::any_of(tools,
                               [effect](const ToolDep& tool) { return tool.effect == effect; });
  };
  // Write is tested first so that it outranks input wherever it stands in the list: effects
  // "input", "write" give WriteEffecting.
  if (has_effect("write")) return SkillClass::WriteEffecting;
  if (has_effect("input")) return SkillClass::UserMediated;
  return SkillClass::ReadOnly;
}

}  // namespace tavolen::core::skills
