#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "app/shell/menu_model.h"

namespace tavolen::app::desktop {

// Builds the GTK menu bar for the entries: application items report their
// id to `on_item`, predefined items their role to `on_role`; accelerators go
// into `accelerators`. The callbacks must outlive the menu bar.
GtkWidget* build_menu_bar(const std::vector<MenuEntry>& entries, GtkAccelGroup* accelerators,
                          const std::function<void(const std::string&)>* on_item,
                          const std::function<void(MenuRole)>* on_role);

}  // namespace tavolen::app::desktop
