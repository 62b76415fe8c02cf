/*
 * Turns the YAML frontmatter of a space's profile into a SpaceMeta. from_yaml loads the document
 * and hands a table of fields to the record reader, each with its accepted keys and a reader bound
 * to a member of the result; the status has its own reader here.
 */
#include "core/spaces/space_meta.h"

#include "base/try.h"
#include "core/yaml/yaml_document.h"

namespace tavolen::core::spaces {
namespace {

// Accepts exactly "active" or "archived", so "Archived" is an error. Null, lists and maps get the
// type message, other scalars the variant message, both with the node's position.
std::expected<SpaceStatus, yaml::YamlError> read_status(const YAML::Node& node) {
  if (!node.IsScalar() || yaml::is_yaml_null(node)) {
    return std::unexpected(yaml::YamlError::at(
        "invalid type: " + yaml::yaml_kind_name(node) + ", expected `active` or `archived`",
        node.Mark()));
  }
  if (node.Scalar() == "active") return SpaceStatus::Active;
  if (node.Scalar() == "archived") return SpaceStatus::Archived;
  return std::unexpected(yaml::YamlError::at(
      "unknown variant `" + node.Scalar() + "`, expected `active` or `archived`", node.Mark()));
}

}  // namespace

std::string_view to_string(SpaceStatus status) {
  return status == SpaceStatus::Archived ? "archived" : "active";
}

// The readers fill `meta` through the table, so it must exist before the table; "title: Plan" sets
// the name just as "name: Plan" does.
std::expected<SpaceMeta, yaml::YamlError> SpaceMeta::from_yaml(std::string_view frontmatter) {
  const YAML::Node root = TRY(yaml::load_single_document(frontmatter));
  SpaceMeta meta;
  const yaml::YamlField fields[] = {
      {"name",
       {"name", "title"},
       yaml::read_into(meta.name, yaml::read_yaml_text, frontmatter),
       true},
      {"goal", {"goal", "description"}, yaml::read_into(meta.goal, yaml::read_yaml_optional_text)},
      {"status", {"status"}, yaml::read_into(meta.status, read_status)},
      {"icon", {"icon"}, yaml::read_into(meta.icon, yaml::read_yaml_optional_text)},
      {"theme", {"theme"}, yaml::read_into(meta.theme, yaml::read_yaml_optional_text)},
      {"flavors",
       {"flavors"},
       yaml::read_into(meta.flavors, yaml::read_yaml_optional_text_list, frontmatter)},
      {"model", {"model"}, yaml::read_into(meta.model, yaml::read_yaml_optional_text)},
      {"thinking", {"thinking"}, yaml::read_into(meta.thinking, yaml::read_yaml_optional_text)},
  };
  TRY(yaml::read_yaml_record(root, fields, frontmatter));
  return meta;
}

}  // namespace tavolen::core::spaces
