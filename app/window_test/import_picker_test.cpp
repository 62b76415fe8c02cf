// The import picker in a real GTK dialog under Xvfb: its title and button,
// files and folders picked together, a picked folder answered rather than
// entered, and a picked link answered as what it leads to.

#include "app/desktop/import_picker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/window_test/main_loop_wait.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::app::desktop {
namespace {

namespace fs = std::filesystem;

using window_test::run_until;

std::size_t selected_count(GtkWidget* dialog) {
  GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
  const std::size_t count = g_slist_length(names);
  g_slist_free_full(names, g_free);
  return count;
}

void find_tree_view(GtkWidget* widget, gpointer found) {
  auto** tree = static_cast<GtkTreeView**>(found);
  if (*tree) return;
  if (GTK_IS_TREE_VIEW(widget)) {
    *tree = GTK_TREE_VIEW(widget);
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), find_tree_view, found);
  }
}

// The chooser's list of files (its only tree view).
GtkTreeView* file_list(GtkWidget* dialog) {
  GtkTreeView* tree = nullptr;
  find_tree_view(dialog, static_cast<gpointer>(&tree));
  return tree;
}

class ImportPickerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  ImportPickerTest() {
    testing::write_file(dir_.path() / "a.txt", "a");
    fs::create_directories(dir_.path() / "Sub");
    testing::write_file(dir_.path() / "Sub" / "inner.md", "i");
    fs::create_symlink(dir_.path() / "a.txt", dir_.path() / "link");
  }

  // Shows the picker on the temporary folder with everything in it (a.txt,
  // Sub and link) or a.txt alone selected.
  GtkWidget* picker_with(bool select_all) {
    GtkWidget* dialog = show_import_picker(nullptr, [this](PickedItems items) {
      answered_ = true;
      picked_ = std::move(items);
    });
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), dir_.path().c_str());
    if (select_all) {
      // As a user's ctrl-clicks do: the chooser's own select-all leaves
      // folders out in this mode.
      GtkTreeView* list = file_list(dialog);
      EXPECT_NE(list, nullptr);
      if (!list) return dialog;
      EXPECT_TRUE(run_until([&] {
        gtk_tree_selection_select_all(gtk_tree_view_get_selection(list));
        return selected_count(dialog) == 3;
      }));
    } else {
      gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), (dir_.path() / "a.txt").c_str());
      EXPECT_TRUE(run_until([&] { return selected_count(dialog) == 1; }));
    }
    return dialog;
  }

  testing::TempDir dir_;
  bool answered_ = false;
  PickedItems picked_;
};

TEST_F(ImportPickerTest, ImportAnswersFilesFoldersAndLinkTargets) {
  GtkWidget* dialog = picker_with(true);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Import files or folders into Tavolen");
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kImportResponse);
  ASSERT_NE(button, nullptr);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Import");

  gtk_button_clicked(GTK_BUTTON(button));  // with a folder selected, as a user would
  ASSERT_TRUE(run_until([&] { return answered_; }));
  if (!picked_) FAIL() << "the picker answered without a choice";
  auto paths = *picked_;
  std::ranges::sort(paths);
  const std::string target = fs::canonical(dir_.path() / "a.txt").native();
  const std::string folder = fs::canonical(dir_.path() / "Sub").native();
  EXPECT_EQ(paths, (std::vector<std::string>{folder, target, target}));
}

TEST_F(ImportPickerTest, CancellingAnswersNothing) {
  GtkWidget* dialog = picker_with(false);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(run_until([&] { return answered_; }));
  EXPECT_FALSE(picked_.has_value());
}

}  // namespace
}  // namespace tavolen::app::desktop
