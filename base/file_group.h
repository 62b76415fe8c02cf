#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavolen::base {

// One file of a group that replace_files_durably replaces.
struct FileReplacement {
  std::filesystem::path temporary;
  std::filesystem::path target;
  std::string_view bytes;
};

// Replaces each file as replace_file_through with Flush::kFileAndDirectory
// does (base/file.h), the group's flushes made together: every new file is
// written (and its write-back started) first, then the files are flushed and
// renamed, then each directory is flushed once, each step several files at
// once. Flushes that wait for the device together share the journaling file
// system's commits, so the group waits a few times rather than twice per
// file. One result per file, in order; a file that fails leaves the others
// going and removes its temporary.
std::vector<std::expected<void, Error>> replace_files_durably(
    std::span<const FileReplacement> files, mode_t mode = 0666);

}  // namespace tavolen::base
