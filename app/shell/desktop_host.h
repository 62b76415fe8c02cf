#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tavolen::app {

// What the shell's commands and tasks need of the desktop: the window, the
// page's events, native dialogs and the application's life. The GTK layer
// implements it; tests put a recorder in its place. Every operation may be
// called from any thread and returns without waiting for the main thread.
class DesktopHost {
 public:
  virtual ~DesktopHost() = default;

  // Sends the interface event to every listener of the page. Never blocks;
  // an event that cannot be delivered is dropped.
  virtual void emit(std::string event, nlohmann::json payload) = 0;

  // Shows, un-minimises and focuses the main window.
  virtual void show_main_window() = 0;

  // Ends the application through its exit sequence and starts the same
  // executable again with the same arguments and environment.
  virtual void restart() = 0;

  // Shows the native folder picker titled `title`; `done` receives the
  // chosen folder, or none when the user cancels.
  virtual void pick_folder(std::string title,
                           std::function<void(std::optional<std::string>)> done) = 0;

  // Shows an error dialog without waiting for the user.
  virtual void show_error(std::string title, std::string message) = 0;
};

}  // namespace tavolen::app
