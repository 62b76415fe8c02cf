#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "app/shell/menu_model.h"

namespace tavolen::app::desktop {

// The main window's menu bar, packed at the top of its layout, with the
// handlers its items call (kept here, since GTK holds their addresses: it
// must outlive the window's widgets).
class MenuBar {
 public:
  struct Handlers {
    std::function<void(const std::string&)> on_item;
    std::function<void(MenuRole)> on_role;
  };

  MenuBar(GtkBox* layout, const std::vector<MenuEntry>& entries, GtkAccelGroup* accelerators,
          Handlers handlers);
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

 private:
  Handlers handlers_;
};

// What a predefined item does to the window and its web view: the editing
// commands, minimise, maximise, full screen, close (which hides the window)
// and "About Tavolen" (with `version` and `logo`). Quit ends the application
// and is its owner's to run: here it does nothing, like None.
void run_window_role(MenuRole role, GtkWindow* window, WebKitWebView* view,
                     const std::string& version, GdkPixbuf* logo);

}  // namespace tavolen::app::desktop
