#pragma once

#include <string>

namespace tavolen::testing {

// Top-level windows of the X display titled `title`.
int count_windows_titled(const std::string& title);

// Asks every top-level window titled `title` to close, as a window
// manager's close button does (WM_DELETE_WINDOW); the number asked.
int request_close_of_windows_titled(const std::string& title);

}  // namespace tavolen::testing
