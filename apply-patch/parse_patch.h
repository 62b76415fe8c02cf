#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "apply-patch/file_change.h"
#include "apply-patch/patch_error.h"

namespace tavolen::apply_patch {

// Reads a patch envelope ("*** Begin Patch" ... "*** End Patch") into its
// file changes, in patch order. Touches no file. Fails with MissingBegin or
// MissingEnd, and then yields no changes at all.
//
// Sections start with "*** Add File: ", "*** Delete File: " or
// "*** Update File: " in the first column; their bodies run up to the next
// line that starts with "*** ". Lines between sections that are none of these
// are skipped.
std::expected<std::vector<FileChange>, PatchError> parse_patch(std::string_view text);

}  // namespace tavolen::apply_patch
