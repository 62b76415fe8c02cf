#pragma once

#include <expected>
#include <filesystem>

#include "core/error.h"

namespace tavolen::core::trash {

// Moves a file or a whole folder to the user's Trash (the freedesktop.org
// Trash: "$XDG_DATA_HOME/Trash", or the volume's own Trash directory), from
// where the user can still restore it. The path is resolved to its canonical
// form first, so a folder reached through a link is trashed where it lies.
// Fails with an internal error carrying the system's reason.
std::expected<void, Error> move_to_trash(const std::filesystem::path& path);

}  // namespace tavolen::core::trash
