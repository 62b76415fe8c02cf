#include "core/spaces/space_meta.h"

#include "base/try.h"
#include "core/spaces/yaml_document.h"

namespace tavolen::core::spaces {
namespace {

std::expected<SpaceStatus, YamlError> read_status(const YAML::Node& node) {
  if (!node.IsScalar() || is_yaml_null(node)) {
    return std::unexpected(
        YamlError::at("invalid type: " + yaml_kind_name(node) + ", expected `active` or `archived`",
                      node.Mark()));
  }
  if (node.Scalar() == "active") return SpaceStatus::Active;
  if (node.Scalar() == "archived") return SpaceStatus::Archived;
  return std::unexpected(YamlError::at(
      "unknown variant `" + node.Scalar() + "`, expected `active` or `archived`", node.Mark()));
}

// A field reader that stores the value read into `target`.
template <typename T, typename Reader>
auto into(T& target, Reader reader) {
  return [&target, reader](const YAML::Node& node) -> std::expected<void, YamlError> {
    target = TRY(reader(node));
    return {};
  };
}

}  // namespace

std::string_view to_string(SpaceStatus status) {
  return status == SpaceStatus::Archived ? "archived" : "active";
}

std::expected<SpaceMeta, YamlError> SpaceMeta::from_yaml(std::string_view frontmatter) {
  const YAML::Node root = TRY(load_single_document(frontmatter));
  SpaceMeta meta;
  const auto with_source = [frontmatter](auto reader) {
    return [frontmatter, reader](const YAML::Node& node) { return reader(node, frontmatter); };
  };
  const YamlField fields[] = {
      {"name", {"name", "title"}, into(meta.name, with_source(read_yaml_text)), true},
      {"goal", {"goal", "description"}, into(meta.goal, read_yaml_optional_text)},
      {"status", {"status"}, into(meta.status, read_status)},
      {"icon", {"icon"}, into(meta.icon, read_yaml_optional_text)},
      {"theme", {"theme"}, into(meta.theme, read_yaml_optional_text)},
      {"flavors", {"flavors"}, into(meta.flavors, with_source(read_yaml_optional_text_list))},
      {"model", {"model"}, into(meta.model, read_yaml_optional_text)},
      {"thinking", {"thinking"}, into(meta.thinking, read_yaml_optional_text)},
  };
  TRY(read_yaml_record(root, fields, frontmatter));
  return meta;
}

}  // namespace tavolen::core::spaces
