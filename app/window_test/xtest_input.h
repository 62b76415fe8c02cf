#pragma once

namespace tavolen::testing {

// Clicks the first (left) button at (x, y) of the X display's screen, as a
// user would: through the XTest extension, so the events come from the
// server's own input devices.
void xtest_click(int x, int y);

// The parts of a drag with the first button, each sent at once: the press
// at (x, y), moves of the pointer, and the release where it then is.
void xtest_press(int x, int y);
void xtest_move(int x, int y);
void xtest_release();

}  // namespace tavolen::testing
