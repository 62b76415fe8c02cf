#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/workflows/workflow_config.h"
#include "core/workflows/workflow_meta.h"
#include "core/workflows/workflow_state.h"

namespace tavolen::core::workflows {

// One saved workflow as its folder holds it.
struct Workflow {
  std::string slug;       // the folder's name
  WorkflowMeta meta;      // the frontmatter of "workflow.md"
  std::string body;       // its steps
  WorkflowConfig config;  // "config.json"; the default (manual) one without the file
  WorkflowState state;    // "state.json"; the default one without the file

  friend bool operator==(const Workflow&, const Workflow&) = default;
};

// Reads the workflow in `folder`, whose name is `slug`: none without a
// "workflow.md". A file that cannot be read is an I/O error; a frontmatter
// that is empty, holds several documents or is no WorkflowMeta is the
// internal error "{slug} workflow.md: {reader's text}"; a "config.json" or
// "state.json" that does not parse is a serialisation error.
std::expected<std::optional<Workflow>, Error> load_workflow(const std::filesystem::path& folder,
                                                            std::string_view slug);

}  // namespace tavolen::core::workflows
