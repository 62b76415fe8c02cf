#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "core/error.h"

namespace tavolen::core::desktop_open {

// Hands a file to the desktop's own programs. The request server holds one;
// tests give it a recorder so that no program is launched.
class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;

  // Opens the file in the application the desktop associates with its type.
  // The error's text is the desktop's description of why nothing was
  // launched.
  virtual std::expected<void, Error> open_with_default_app(const std::filesystem::path& path) = 0;

  // Shows the file selected in the file manager, or, when no file manager
  // answers that request, opens the folder that holds it.
  virtual std::expected<void, Error> reveal_in_file_manager(const std::filesystem::path& path) = 0;
};

// The desktop's opener through GIO: the default application of the file's
// content type, and the file manager's "ShowItems" call on the session bus
// (given at most `reveal_timeout` to answer) with the folder opened in its
// place when that call fails.
std::shared_ptr<DesktopOpener> gio_desktop_opener(
    std::chrono::milliseconds reveal_timeout = std::chrono::milliseconds(2000));

}  // namespace tavolen::core::desktop_open
