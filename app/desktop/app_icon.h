#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <optional>

namespace tavolen::app::desktop {

// The application's default window icon: 32 x 32 RGBA, drawn at start.
// Owned by the caller.
GdkPixbuf* make_app_icon();

// Writes the icon as "<dir>/tavolen.png" for the tray, which takes icons by
// name from a theme directory; none when it cannot be written.
std::optional<std::filesystem::path> write_tray_icon(GdkPixbuf* icon,
                                                     const std::filesystem::path& dir);

}  // namespace tavolen::app::desktop
