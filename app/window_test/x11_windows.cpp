/*
 * Finds direct children of the root window by exact title, over a display connection opened for
 * each call, and either counts them or sends them a close request. Both public functions hand
 * their own action to one shared walk and return its count, or -1 when the display cannot be
 * opened. The count tells how many windows were asked to close, not how many did.
 */
#include "app/window_test/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>

namespace tavolen::testing {

namespace {

// Calls `each` for every child of the root window with that title.
int for_windows_titled(const std::string& title,
                       const std::function<void(Display*, Window)>& each) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return -1;
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  int matched = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
        if (title == name) {
          each(display, children[i]);
          ++matched;
        }
        XFree(name);
      }
    }
    if (children) XFree(children);
  }
  XFlush(display);
  XCloseDisplay(display);
  return matched;
}

}  // namespace

int count_windows_titled(const std::string& title) {
  return for_windows_titled(title, [](Display*, Window) {});
}

int request_close_of_windows_titled(const std::string& title) {
  return for_windows_titled(title, [](Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 means the payload is read from data.l, whose elements are longs even where a long
    // has 64 bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  });
}

}  // namespace tavolen::testing
