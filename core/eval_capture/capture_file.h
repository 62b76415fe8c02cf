#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "core/eval_capture/eval_draft.h"
#include "core/eval_capture/file_evidence.h"

namespace tavolen::core::eval_capture {

// Resolves a recorded path inside the workspace, as the file methods do.
using WorkspacePathResolver =
    std::function<std::expected<std::filesystem::path, base::Error>(std::string_view)>;

// Classifies one captured file against the workspace and the vault: where it
// would stand in the case's setup, its size, and the recorded content that
// can be inlined. Never fails; what cannot be classified says why in its
// status.
ResolvedEvalFile resolve_capture_file(const FileEvidenceRow& evidence,
                                      const WorkspacePathResolver& resolve,
                                      const std::optional<std::filesystem::path>& vault_root);

}  // namespace tavolen::core::eval_capture
