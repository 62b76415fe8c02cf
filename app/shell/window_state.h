#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tavolen::app {

// The saved geometry of one window: size, position, maximised,
// decorations and full screen (visibility is never saved).
struct WindowState {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;

  friend bool operator==(const WindowState&, const WindowState&) = default;
};

inline constexpr const char* kWindowStateFileName = ".window-state.json";

// The states by window label; an unreadable file, or an entry of the wrong
// shape, reads as nothing saved (for that window).
std::map<std::string, WindowState> read_window_states(const std::filesystem::path& file);

// Replaces the file (through a temporary file renamed into place); false
// when it cannot be written.
bool write_window_states(const std::filesystem::path& file,
                         const std::map<std::string, WindowState>& states);

}  // namespace tavolen::app
