#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "base/file.h"

namespace tavolen::app::import {

// The n-th name for `name` in a directory (n >= 2): "report 2.pdf",
// "Notes 2", "archive.tar 2.gz", "data 2.". The extension starts at the last
// dot unless that dot opens the name; an extension that is not UTF-8 is kept
// in the stem.
std::string numbered_name(const std::string& name, std::uint64_t n);

// The first free path for `name` in `directory`: the plain name, then its
// numbered variants. A candidate is free when inspecting it (following
// links) fails for any reason.
std::filesystem::path unique_destination(const std::filesystem::path& directory,
                                         const std::string& name);

// A file created under the first free name, open for writing.
struct ClaimedFile {
  std::filesystem::path path;
  base::FileDescriptor fd;
};

// Creates the file under the first free name with exclusive creation (no
// link is followed): a name taken between the choice and the creation gives
// way to the next one, so nothing is ever overwritten.
std::expected<ClaimedFile, base::Error> claim_free_file(const std::filesystem::path& directory,
                                                        const std::string& name,
                                                        mode_t mode = 0600);

// Creates the folder under the first free name (permission bits 0777 before
// the umask); a name taken meanwhile gives way to the next one.
std::expected<std::filesystem::path, base::Error> claim_free_folder(
    const std::filesystem::path& directory, const std::string& name);

}  // namespace tavolen::app::import
