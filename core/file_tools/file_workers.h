#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "core/tools/tool_result.h"
#include "core/workspace/workspace_state.h"

namespace tavolen::core::file_tools {

// The three file tools run against one resolved workspace. Every path they
// touch passes `WorkspaceState::resolve` before the file system is changed;
// a refusal is returned as the resolver's text.

// Bounds of the file tools (parameters, so tests can shorten them).
struct FileToolLimits {
  // The largest file fs_read, or an update of apply_patch, reads whole:
  // judged on the open file before a byte is read.
  std::uint64_t max_read_bytes = std::uint64_t{16} * 1024 * 1024;
  // The most characters fs_read's text may take once escaped for its result
  // (a control character takes six): a longer text is cut and the result
  // says what was left out.
  std::uint64_t max_result_chars = std::uint64_t{16} * 1024 * 1024;
};

// {"content"}: the whole UTF-8 text of "path" (cut short, with "truncated"
// saying so, when escaped it would pass the result limit). A missing file is
// answered with a hint listing what its folder holds; anything but a
// regular file, and a file over the read limit, are refused.
tools::ToolResult fs_read_in(const workspace::WorkspaceState& workspace, const nlohmann::json& args,
                             const FileToolLimits& limits = {});

// {"absolutePath", "bytesWritten", "path", "verified"}: writes "content" to
// "path", making missing folders. The file is replaced whole (new bytes go
// to a file beside it, then are renamed over it), so it is never torn.
tools::ToolResult fs_write_in(const workspace::WorkspaceState& workspace,
                              const nlohmann::json& args);

// {"absolutePaths", "filesChanged", "paths"}: applies the "patch" envelope.
// Every path of the patch is resolved before the first change; the changes
// then run in order and the first failure stops them (earlier ones stay).
tools::ToolResult apply_patch_in(const workspace::WorkspaceState& workspace,
                                 const nlohmann::json& args, const FileToolLimits& limits = {});

}  // namespace tavolen::core::file_tools
