#include "app/desktop/file_drop_relay.h"

#include <utility>

#include "app/desktop/dropped_paths.h"

namespace tavolen::app::desktop {

FileDropRelay::FileDropRelay(GtkWidget* view, Sink sink) : view_(view), sink_(std::move(sink)) {
  g_object_ref(view_);
  handlers_ = {
      g_signal_connect(view_, "drag-motion", G_CALLBACK(on_motion), this),
      g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_data), this),
      g_signal_connect(view_, "drag-leave", G_CALLBACK(on_leave), this),
      g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drop), this),
  };
}

FileDropRelay::~FileDropRelay() {
  for (const gulong handler : handlers_) g_signal_handler_disconnect(view_, handler);
  if (pending_leave_ != 0) g_source_remove(pending_leave_);
  g_object_unref(view_);
}

void FileDropRelay::forget_drag() {
  drag_ = nullptr;
  paths_.clear();
  entered_ = false;
}

gboolean FileDropRelay::on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint,
                                  gpointer self) {
  auto* relay = static_cast<FileDropRelay*>(self);
  if (relay->pending_leave_ != 0) {
    // The drag came back before its leave was settled: it never left.
    g_source_remove(relay->pending_leave_);
    relay->pending_leave_ = 0;
  }
  if (context != relay->drag_) {
    if (relay->entered_) relay->sink_("leave", {}, std::nullopt);
    relay->forget_drag();
    relay->drag_ = context;
  }
  if (relay->entered_) relay->sink_("over", relay->paths_, std::nullopt);
  // Not handled here: the view answers the drag itself.
  return FALSE;
}

void FileDropRelay::on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                            guint, guint, gpointer self) {
  auto* relay = static_cast<FileDropRelay*>(self);
  if (context != relay->drag_ || relay->entered_ || data == nullptr) return;
  // The view fetches each form the drag offers; only the list of URIs
  // names files.
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return;
  relay->paths_ = local_paths_from_uris(uris);
  g_strfreev(uris);
  if (relay->paths_.empty()) return;
  relay->entered_ = true;
  relay->sink_("enter", relay->paths_, std::nullopt);
}

void FileDropRelay::on_leave(GtkWidget*, GdkDragContext* context, guint, gpointer self) {
  auto* relay = static_cast<FileDropRelay*>(self);
  if (context != relay->drag_ || relay->pending_leave_ != 0) return;
  // GTK sends a leave just before every drop too; only a leave that no drop
  // follows in the same turn of the main loop is one.
  relay->pending_leave_ = g_idle_add(settle_leave, relay);
}

gboolean FileDropRelay::settle_leave(gpointer self) {
  auto* relay = static_cast<FileDropRelay*>(self);
  relay->pending_leave_ = 0;
  if (relay->entered_) relay->sink_("leave", {}, std::nullopt);
  relay->forget_drag();
  return G_SOURCE_REMOVE;
}

gboolean FileDropRelay::on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint,
                                gpointer self) {
  auto* relay = static_cast<FileDropRelay*>(self);
  if (relay->pending_leave_ != 0) {
    g_source_remove(relay->pending_leave_);
    relay->pending_leave_ = 0;
  }
  if (context == relay->drag_ && relay->entered_) relay->sink_("drop", relay->paths_, Point{x, y});
  relay->forget_drag();
  return FALSE;
}

}  // namespace tavolen::app::desktop
