#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace tavolen::app::import {

// The first `max_bytes` bytes of a regular file (no link followed) as text,
// invalid UTF-8 (a character cut at the limit included) replaced by U+FFFD.
// Refuses a hidden name ("hidden or Tavolen-managed file") and anything but
// a regular file ("not a regular file"); other failures are I/O errors.
std::expected<std::string, base::Error> read_text_preview(const std::filesystem::path& path,
                                                          std::uint64_t max_bytes);

// Whether the path is a folder (links followed) that holds a ".git" folder
// or file, as a repository, a linked worktree or a submodule does.
bool is_git_repo_root(const std::filesystem::path& path);

}  // namespace tavolen::app::import
