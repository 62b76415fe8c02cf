#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/menu_model.h"
#include "base/error.h"

namespace tavolen::app::desktop {

// The tray item "tavolen-tray" (a status notifier item through
// libayatana-appindicator) with its menu "open" / "quit". Status notifier
// hosts show the menu on a click and report no clicks of their own; the
// middle click ("secondary activate") opens the window.
class Tray {
 public:
  struct Handlers {
    std::function<void()> open;
    std::function<void()> quit;
  };

  static std::expected<std::unique_ptr<Tray>, base::Error> create(const TrayLabels& labels,
                                                                  GdkPixbuf* icon,
                                                                  Handlers handlers);
  ~Tray();

 private:
  Tray() = default;
  struct Parts;
  Parts* parts_ = nullptr;
  Handlers handlers_;
};

}  // namespace tavolen::app::desktop
