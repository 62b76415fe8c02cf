/*
 * Applies placement, visibility and state changes to a GtkWindow, and keeps its geometry in a file
 * between runs. For the first placement, the pointer and monitor helpers feed main_window_frame,
 * and the frame it returns is applied before the window is shown. Saving and restoring exchange
 * one labelled entry with the state file, and full screen is read from the native GDK window's
 * flags.
 */
#include "app/desktop/main_window.h"

#include <optional>
#include <vector>

#include "app/shell/window_fit.h"
#include "app/shell/window_state.h"
#include "base/log.h"

namespace tavolen::app::desktop {

namespace {

gboolean hide_instead_of_closing(GtkWidget* window, GdkEvent*, gpointer) {
  gtk_widget_hide(window);
  // TRUE stops GTK's default answer to delete-event, which would destroy the window.
  return TRUE;
}

// A missing display, seat or pointer device gives no position rather than a made-up 0,0, which
// could be a real point on a monitor.
std::optional<Point> pointer_position(GdkDisplay* display) {
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (device == nullptr) return std::nullopt;
  Point at;
  gdk_device_get_position(device, nullptr, &at.x, &at.y);
  return at;
}

std::vector<MonitorArea> monitor_areas(GdkDisplay* display) {
  std::vector<MonitorArea> monitors;
  // Without a display the count is 0, so the list comes back empty.
  const int count = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry;
    GdkRectangle workarea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
    monitors.push_back({{geometry.x, geometry.y, geometry.width, geometry.height},
                        {workarea.x, workarea.y, workarea.width, workarea.height},
                        gdk_monitor_is_primary(monitor) == TRUE});
  }
  return monitors;
}

GdkWindowState native_state(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  // An unrealised window has no GdkWindow yet; empty flags make it read as neither maximised nor
  // full screen.
  return native ? gdk_window_get_state(native) : GdkWindowState{};
}

}  // namespace

void hide_on_close(GtkWindow* window) {
  g_signal_connect(window, "delete-event", G_CALLBACK(hide_instead_of_closing), nullptr);
}

void present_window(GtkWindow* window) {
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  gtk_window_present(window);
}

void fit_and_present(GtkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  // GDK reports monitors, work areas and the pointer in logical pixels, and
  // the window is placed in them too: one unit throughout.
  if (auto frame = main_window_frame(pointer_position(display), monitor_areas(display))) {
    // Without a frame the window keeps the geometry it has and is still presented.
    gtk_window_move(window, frame->x, frame->y);
    gtk_window_resize(window, frame->width, frame->height);
  }
  present_window(window);
}

void toggle_maximized(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

void toggle_fullscreen(GtkWindow* window) {
  // GTK 3 has gtk_window_is_maximized but no such getter for full screen, hence the GDK flag.
  if ((native_state(window) & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

void begin_move_with_pointer(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Names button 1 as the one held, so the move ends when the primary button is released. The
  // coordinates are relative to the root window, as gdk_device_get_position gives them.
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

void save_window_state(GtkWindow* window, const std::filesystem::path& file,
                       const std::string& label) {
  if (gtk_widget_get_window(GTK_WIDGET(window)) == nullptr) return;
  WindowState state;
  gtk_window_get_position(window, &state.x, &state.y);
  gtk_window_get_size(window, &state.width, &state.height);
  const GdkWindowState flags = native_state(window);
  state.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  state.decorated = gtk_window_get_decorated(window) == TRUE;
  // The file is read, changed in one entry and written back whole: with entries "a" and "b",
  // saving "b" replaces that one and carries "a" along.
  auto states = read_window_states(file);
  states[label] = state;
  if (!write_window_states(file, states)) {
    base::log().warn("window state: {} cannot be written", file.native());
  }
}

void restore_window_state(GtkWindow* window, const std::filesystem::path& file,
                          const std::string& label) {
  const auto states = read_window_states(file);
  const auto saved = states.find(label);
  if (saved == states.end()) return;
  const WindowState& state = saved->second;
  // A default size counts when the window is first shown, so restoring belongs before that; a
  // window already on screen would keep its size.
  gtk_window_set_default_size(window, state.width, state.height);
  gtk_window_move(window, state.x, state.y);
  gtk_window_set_decorated(window, state.decorated);
  if (state.maximized) gtk_window_maximize(window);
  if (state.fullscreen) gtk_window_fullscreen(window);
}

}  // namespace tavolen::app::desktop
