#pragma once

#include <sys/stat.h>

#include <expected>

#include "base/error.h"

namespace tavolen::app::import {

// Copies an open regular file into an open, empty target: the content (a
// clone where the file system shares blocks, else copy_file_range, else
// plain reads and writes), then the extended attributes the target's file
// system takes, the permission bits and the access and modification times
// of `source_info`.
std::expected<void, base::Error> copy_file_data(int source_fd, int target_fd,
                                                const struct stat& source_info);

}  // namespace tavolen::app::import
