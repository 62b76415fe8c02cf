#pragma once

#include <expected>
#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tavolen::core::ui_layout {

// Applies an RFC 6902 JSON Patch to `document` in place. The patch's shape
// is read first: an array of objects, each with a known "op", a "path" that
// is a JSON Pointer, "value" where the operation needs one and a pointer
// "from" for move and copy; otherwise invalid params "invalid JSON Patch: "
// and what does not fit. The operations then run in order on `document`;
// the first that fails stops the patch with invalid params "patch failed: "
// naming its index, its path and the reason, and `document` is left part
// way (callers patch a working copy). Beyond nlohmann's own checks, a value
// is added or removed only under an object or an array (nlohmann turns a
// null parent into an object and lets a removal under a scalar pass), and
// nothing moves into its own child.
std::expected<void, Error> apply_json_patch(nlohmann::json& document, const nlohmann::json& patch);

}  // namespace tavolen::core::ui_layout
