#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolen::app::import {

// Writes `bytes` into a new file under the first free name for `name` in
// `directory` (claimed with exclusive creation, so nothing is overwritten
// and no link is followed; permission bits 0666 before the umask) and
// answers its path. A write that fails removes the partial file.
std::expected<std::filesystem::path, base::Error> write_new_file(
    const std::filesystem::path& directory, const std::string& name, std::string_view bytes);

}  // namespace tavolen::app::import
