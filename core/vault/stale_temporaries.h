#pragma once

#include <cstddef>
#include <filesystem>

namespace tavolen::core::vault {

// Removes the app's own temporaries (base::temporary_name_owner) left under
// `root` (the vault, the layout's snapshot folder) by a writer that was
// killed before it renamed them into place. Only
// regular files of exactly that name shape whose writing process is gone are
// removed; links are not followed, and every other file is left alone.
// Gives how many were removed; faults are passed over, since a leftover
// costs only space.
std::size_t remove_stale_temporaries(const std::filesystem::path& root);

}  // namespace tavolen::core::vault
