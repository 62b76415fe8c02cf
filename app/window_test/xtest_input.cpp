#include "app/window_test/xtest_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tavolen::testing {

void xtest_click(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

}  // namespace tavolen::testing
