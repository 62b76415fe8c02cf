#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "core/error.h"
#include "core/workflows/workflow_state.h"

namespace tavolen::core::workflows {

// Reads a workflow's "state.json" at `path`: none when there is no such file
// yet, an I/O error when it cannot be read, a serialisation error when its
// text is not a WorkflowState.
std::expected<std::optional<WorkflowState>, Error> read_workflow_state(
    const std::filesystem::path& path);

// Replaces the file at `path` with the state's text. The text goes to a
// temporary file beside it that is renamed into place, so that a crash or a
// concurrent reader never meets half a file. The folder must exist.
std::expected<void, Error> write_workflow_state(const std::filesystem::path& path,
                                                const WorkflowState& state);

}  // namespace tavolen::core::workflows
