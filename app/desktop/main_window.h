#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <string>

namespace tavolen::app::desktop {

// What the application does to its main GTK window: where it stands, how it
// shows, hides and closes, and the geometry kept between runs. Main thread
// only.

// Closing the window hides it: the application lives on in the tray.
void hide_on_close(GtkWindow* window);

// Shows the window (also when minimised) and brings it to the front.
void present_window(GtkWindow* window);

// Places the window on the work area of the monitor under the pointer (else
// the primary one), as the window first appears, and shows it.
void fit_and_present(GtkWindow* window);

void toggle_maximized(GtkWindow* window);
void toggle_fullscreen(GtkWindow* window);

// Starts moving the window with the pointer, from where the pointer is.
void begin_move_with_pointer(GtkWindow* window);

// Records the window's geometry under `label` in the window-state file
// `file` (other windows' entries kept); a window not yet realised records
// nothing. A file that cannot be written is logged.
void save_window_state(GtkWindow* window, const std::filesystem::path& file,
                       const std::string& label);

// Gives the window the geometry recorded under `label` in `file`, if any.
void restore_window_state(GtkWindow* window, const std::filesystem::path& file,
                          const std::string& label);

}  // namespace tavolen::app::desktop
