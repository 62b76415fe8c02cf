#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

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
  // The same with the payload already written as JSON text of ASCII
  // characters only. A producer of large payloads (a terminal's output is
  // thousands of numbers per read) writes them once and no document of them
  // is built or taken apart. By default the text is read back into emit.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): overrides take the payload as a sink
  virtual void emit_text(std::string event, std::string payload) {
    emit(std::move(event), nlohmann::json::parse(payload));
  }

  // Shows, un-minimises and focuses the main window.
  virtual void show_main_window() = 0;

  // Ends the application through its exit sequence and starts the same
  // executable again with the same arguments and environment.
  virtual void restart() = 0;

  // Shows the native folder picker titled `title`; `done` receives the
  // chosen folder, or none when the user cancels.
  virtual void pick_folder(std::string title,
                           std::function<void(std::optional<std::string>)> done) = 0;

  // Shows the native picker of files and folders titled "Import files or
  // folders into Tavolen" (several at once, files and folders alike); `done`
  // receives the chosen paths in the picker's order, a chosen link as the
  // path it leads to, or none when the user cancels.
  virtual void pick_items(std::function<void(std::optional<std::vector<std::string>>)> done) = 0;

  // Shows an error dialog without waiting for the user.
  virtual void show_error(std::string title, std::string message) = 0;

  // Shows a provider's sign-in page in the user's browser (with
  // prefer_chrome, a new Chrome window first). Fails with the internal
  // error "failed to open sign-in in the system browser: <cause>". A host
  // without a browser (the default) always fails.
  virtual std::expected<void, base::Error> open_sign_in_page(const std::string& url,
                                                             bool prefer_chrome) {
    (void)url;
    (void)prefer_chrome;
    return std::unexpected(base::Error::internal(
        "failed to open sign-in in the system browser: no browser in this host"));
  }
};

}  // namespace tavolen::app
