/*
 * Fakes pointer moves and first-button events through XTest. Each call opens its own connection,
 * and does nothing if that fails. Between the press and the release of a drag only the server
 * remembers that the button is down.
 */
#include "app/window_test/xtest_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tavolen::testing {

void xtest_click(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  // Screen -1 stands for the screen the pointer is on now.
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

namespace {

template <class Send>
void with_display(Send send) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  send(display);
  XSync(display, False);
  XCloseDisplay(display);
}

}  // namespace

void xtest_press(int x, int y) {
  with_display([&](Display* display) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
  });
}

void xtest_move(int x, int y) {
  with_display([&](Display* display) { XTestFakeMotionEvent(display, -1, x, y, CurrentTime); });
}

void xtest_release() {
  with_display([](Display* display) { XTestFakeButtonEvent(display, 1, False, CurrentTime); });
}

}  // namespace tavolen::testing
