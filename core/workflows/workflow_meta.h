#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/yaml/yaml_error.h"

namespace tavolen::core::workflows {

// The frontmatter of a workflow's "workflow.md".
struct WorkflowMeta {
  std::string name;                        // "name"; empty when absent
  std::optional<std::string> description;  // "description"

  // Reads the frontmatter text (without its fences). Every key is optional:
  // an empty frontmatter (no document, or an empty one) gives an empty name
  // and no description. Other keys are skipped; a key given twice or a value
  // of the wrong shape rejects the whole record.
  static std::expected<WorkflowMeta, yaml::YamlError> deserialize(std::string_view frontmatter);

  friend bool operator==(const WorkflowMeta&, const WorkflowMeta&) = default;
};

}  // namespace tavolen::core::workflows
