#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/yaml/yaml_error.h"

namespace tavolen::core::spaces {

// The life-cycle state of a space, written "active" or "archived".
enum class SpaceStatus { Active, Archived };

std::string_view to_string(SpaceStatus status);

// The typed frontmatter of a space's profile document ("space.md").
struct SpaceMeta {
  std::string name;                                 // "name" or "title"; required
  std::optional<std::string> goal;                  // "goal" or "description"
  SpaceStatus status = SpaceStatus::Active;         // "status"
  std::optional<std::string> icon;                  // "icon"
  std::optional<std::string> theme;                 // "theme"
  std::optional<std::vector<std::string>> flavors;  // "flavors"
  std::optional<std::string> model;                 // "model"
  std::optional<std::string> thinking;              // "thinking"

  // Reads the frontmatter text (without its fences). Other keys are skipped;
  // any error rejects the whole record.
  static std::expected<SpaceMeta, yaml::YamlError> from_yaml(std::string_view frontmatter);

  friend bool operator==(const SpaceMeta&, const SpaceMeta&) = default;
};

}  // namespace tavolen::core::spaces
