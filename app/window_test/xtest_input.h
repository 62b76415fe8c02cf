#pragma once

namespace tavolen::testing {

// Clicks the first (left) button at (x, y) of the X display's screen, as a
// user would: through the XTest extension, so the events come from the
// server's own input devices.
void xtest_click(int x, int y);

}  // namespace tavolen::testing
