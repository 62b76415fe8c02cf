// tavolen-drag-source: a small GTK window that a test drags files from, as
// a file manager would (XDND, offering the files as "text/uri-list"), or
// links, as a web browser would.
//
//   tavolen-drag-source RRGGBB X Y FILE-OR-LINK...
//
// An argument with "://" in it is offered as the link it is; any other is a
// file's path.
// The window is filled with the colour RRGGBB (so the test finds it on the
// screen) and placed at X, Y. It reports on standard output, one line each:
// "ready" once drawn, "begin" when a drag starts, "accepted" when the drop
// site under the pointer takes the drag, and "end" when the drag is over.
// It runs until it is ended.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct DragSourceState {
  double red = 0, green = 0, blue = 0;
  std::vector<std::string> uris;
  bool drawn = false;
};

void report(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

gboolean draw_colour(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* state = static_cast<DragSourceState*>(data);
  cairo_set_source_rgb(cr, state->red, state->green, state->blue);
  cairo_paint(cr);
  if (!state->drawn) {
    state->drawn = true;
    report("ready");
  }
  return TRUE;
}

void on_action_changed(GdkDragContext*, GdkDragAction action, gpointer) {
  if (action != 0) report("accepted");
}

void on_begin(GtkWidget*, GdkDragContext* context, gpointer) {
  g_signal_connect(context, "action-changed", G_CALLBACK(on_action_changed), nullptr);
  report("begin");
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                 gpointer state) {
  auto& own = static_cast<DragSourceState*>(state)->uris;
  std::vector<gchar*> uris;
  uris.reserve(own.size() + 1);
  for (auto& uri : own) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

void on_end(GtkWidget*, GdkDragContext*, gpointer) { report("end"); }

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 5) {
    std::fprintf(stderr, "usage: tavolen-drag-source RRGGBB X Y FILE-OR-LINK...\n");
    return 2;
  }
  DragSourceState state;
  const unsigned long rgb = std::strtoul(argv[1], nullptr, 16);
  state.red = static_cast<double>((rgb >> 16) & 0xff) / 255.0;
  state.green = static_cast<double>((rgb >> 8) & 0xff) / 255.0;
  state.blue = static_cast<double>(rgb & 0xff) / 255.0;
  for (int i = 4; i < argc; ++i) {
    if (std::string(argv[i]).find("://") != std::string::npos) {
      state.uris.emplace_back(argv[i]);
      continue;
    }
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (uri == nullptr) return 2;
    state.uris.emplace_back(uri);
    g_free(uri);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag source");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 80);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
  GtkWidget* area = gtk_drawing_area_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  g_signal_connect(area, "draw", G_CALLBACK(draw_colour), &state);

  GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON1_MOTION_MASK);
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-begin", G_CALLBACK(on_begin), nullptr);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), &state);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_end), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
