#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/host/shell_events.h"

namespace tavolen::app::desktop {

// The page's event for files dragged onto the window: {"type", "paths"}.
inline constexpr std::string_view kFileDropEvent = shell_events::kFileDrop;

// Tells the page about local files dragged over the web view, as the page's
// file-drop events: "enter" once the dragged list of files is known, "over"
// while it moves, "leave" when it goes away without a drop, and "drop" with
// the paths and the point when it is dropped. Drags that carry no local file are not
// reported.
//
// The web view covers the whole window and is its own drop target, so a
// drop target on the window would never see these drags. The relay listens
// to the view's own drag signals instead and never answers them: the view
// still handles every drag itself, and the page still gets the drop as an
// HTML drag-and-drop event (the editor's image drop, the file tree). Runs on
// the main thread.
class FileDropRelay {
 public:
  // Where a drop happened, in the view's own coordinates.
  struct Point {
    int x = 0;
    int y = 0;
  };
  // `at` is given with a "drop" only: the page places what it takes there.
  using Sink = std::function<void(std::string_view type, const std::vector<std::string>& paths,
                                  std::optional<Point> at)>;

  FileDropRelay(GtkWidget* view, Sink sink);
  ~FileDropRelay();
  FileDropRelay(const FileDropRelay&) = delete;
  FileDropRelay& operator=(const FileDropRelay&) = delete;

 private:
  static gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer self);
  static void on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                      guint, guint, gpointer self);
  static void on_leave(GtkWidget*, GdkDragContext* context, guint, gpointer self);
  static gboolean on_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer self);
  static gboolean settle_leave(gpointer self);

  void forget_drag();

  GtkWidget* view_;
  Sink sink_;
  std::vector<gulong> handlers_;
  // The drag over the view now, and the files it carries once the view has
  // fetched its data (the relay reads the same answer, it asks nothing).
  GdkDragContext* drag_ = nullptr;
  std::vector<std::string> paths_;
  bool entered_ = false;
  guint pending_leave_ = 0;
};

}  // namespace tavolen::app::desktop
