#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace tavolen::app::desktop {

// The application's own dialogs over its main window (`parent`, may be
// null). Main thread only. The import picker has a file of its own
// (import_picker.h).

// The desktop's folder chooser (GtkFileChooserNative, new folders allowed),
// titled `title`. `done` receives the chosen folder, or none when cancelled
// or when the choice is no local path (a remote location).
void pick_folder(GtkWindow* parent, const std::string& title,
                 std::function<void(std::optional<std::string>)> done);

// An error message with `title` as its headline and `message` below,
// closed by its button.
void show_error_dialog(GtkWindow* parent, const std::string& title, const std::string& message);

// "About Tavolen": the program's name, version and logo.
void show_about_dialog(GtkWindow* parent, const std::string& version, GdkPixbuf* logo);

}  // namespace tavolen::app::desktop
