#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavolen::app::desktop {

using PickedItems = std::optional<std::vector<std::string>>;

// The response of the picker's "Import" button. GTK's own accept response
// would make the dialog enter a selected folder instead of answering it.
inline constexpr gint kImportResponse = 1;

// The picker of files and folders to import: a GtkFileChooserDialog (the
// native chooser cannot pick files and folders together) titled "Import
// files or folders into Tavolen", several items at once. It is shown, and
// `done` receives the chosen paths (a chosen link as the path it leads to,
// remote locations left out) or none when cancelled or closed; the dialog
// then destroys itself. Answers the dialog (main thread only).
GtkWidget* show_import_picker(GtkWindow* parent, std::function<void(PickedItems)> done);

}  // namespace tavolen::app::desktop
