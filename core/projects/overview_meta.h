#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/yaml/yaml_error.h"

namespace tavolen::core::projects {

// The file name of a project's overview document, in the project's folder:
// the stem "overview" with the Markdown extension.
inline constexpr std::string_view kOverviewFileName =
    "overview"
    ".md";

// The typed frontmatter of a project's overview document.
struct OverviewMeta {
  std::optional<std::string> goal;  // "goal" or "description"

  // Reads the frontmatter text (without its fences). Other keys are skipped;
  // no key is required.
  static std::expected<OverviewMeta, yaml::YamlError> from_yaml(std::string_view frontmatter);

  friend bool operator==(const OverviewMeta&, const OverviewMeta&) = default;
};

}  // namespace tavolen::core::projects
