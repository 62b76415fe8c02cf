#pragma once

#include <expected>
#include <filesystem>

#include "base/error.h"

namespace tavolen::app::import {

// Creates the folder an import writes into, with its missing parents; an
// existing folder is fine. Fails with the system's I/O error.
std::expected<void, base::Error> make_import_folder(const std::filesystem::path& folder);

}  // namespace tavolen::app::import
