/*
 * Shows a file chooser and hands its answer to a callback kept on the heap until the dialog
 * responds. The opening call returns at once; the response handler later collects and resolves the
 * selected names, runs the callback, frees it and destroys the dialog. A response other than
 * Import gives an empty optional, and so does Import with no local path selected.
 */
#include "app/desktop/import_picker.h"

#include <filesystem>
#include <utility>

namespace tavolen::app::desktop {

namespace {

// A link chosen in the picker stands for what it leads to; a path that
// cannot be resolved is answered as chosen.
std::string resolved(const char* path) {
  // The error-code overload reports a dangling link or a vanished file without throwing; an
  // exception must not unwind through GTK's C signal code.
  std::error_code error;
  const auto target = std::filesystem::canonical(path, error);
  return error ? std::string(path) : target.native();
}

PickedItems chosen_items(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* name = names; name; name = name->next) {
    paths.push_back(resolved(static_cast<const char*>(name->data)));
  }
  // The list and the names in it belong to the caller, so both are freed once copied.
  g_slist_free_full(names, g_free);
  if (paths.empty()) return std::nullopt;
  return paths;
}

void on_import_picker_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<std::function<void(PickedItems)>*>(data);
  PickedItems picked;
  if (response == kImportResponse) picked = chosen_items(GTK_FILE_CHOOSER(dialog));
  (*done)(std::move(picked));
  delete done;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

GtkWidget* show_import_picker(GtkWindow* parent, std::function<void(PickedItems)> done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      "Import files or folders into Tavolen", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, "Import", kImportResponse, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kImportResponse);
  auto* callback = new std::function<void(PickedItems)>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(on_import_picker_response), callback);
  gtk_widget_show(dialog);
  return dialog;
}

}  // namespace tavolen::app::desktop
