/*
 * Opens the folder chooser, the error message and the about box without blocking the caller. The
 * folder chooser answers through a callback held on the heap: its response handler reads the path,
 * runs the callback, then releases both callback and dialog. The error dialog destroys itself on
 * its first response.
 */
#include "app/desktop/native_dialogs.h"

#include <utility>

namespace tavolen::app::desktop {

namespace {

using FolderChosen = std::function<void(std::optional<std::string>)>;

void on_folder_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<FolderChosen*>(data);
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    // A choice that is not a local path (a remote location) counts as none.
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      folder = path;
      g_free(path);
    }
  }
  (*done)(std::move(folder));
  delete done;
  // A native dialog is no widget and is not destroyed like one; this drops the reference
  // pick_folder got when creating it.
  g_object_unref(dialog);
}

}  // namespace

void pick_folder(GtkWindow* parent, const std::string& title, FolderChosen done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Open", "_Cancel");
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
  auto* callback = new FolderChosen(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(on_folder_chooser_response), callback);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_error_dialog(GtkWindow* parent, const std::string& title, const std::string& message) {
  // Both texts go through "%s", so a title such as "50% done" is shown as it stands and not read
  // as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                             GTK_BUTTONS_CLOSE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// GTK keeps the about dialog with its parent and reuses it, so nothing is freed here.
void show_about_dialog(GtkWindow* parent, const std::string& version, GdkPixbuf* logo) {
  gtk_show_about_dialog(parent, "program-name", "Tavolen", "version", version.c_str(), "logo", logo,
                        nullptr);
}

}  // namespace tavolen::app::desktop
