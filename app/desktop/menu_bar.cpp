#include "app/desktop/menu_bar.h"

namespace tavolen::app::desktop {

namespace {

struct Binding {
  const std::function<void(const std::string&)>* on_item;
  const std::function<void(MenuRole)>* on_role;
  std::string id;
  MenuRole role;
};

void activate(GtkMenuItem*, gpointer data) {
  const auto* binding = static_cast<const Binding*>(data);
  if (binding->role == MenuRole::None) {
    (*binding->on_item)(binding->id);
  } else {
    (*binding->on_role)(binding->role);
  }
}

void append_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                    GtkAccelGroup* accelerators,
                    const std::function<void(const std::string&)>* on_item,
                    const std::function<void(MenuRole)>* on_role) {
  for (const MenuEntry& entry : entries) {
    GtkWidget* widget = nullptr;
    switch (entry.kind) {
      case MenuEntry::Kind::Separator:
        widget = gtk_separator_menu_item_new();
        break;
      case MenuEntry::Kind::Submenu: {
        widget = gtk_menu_item_new_with_label(entry.text.c_str());
        GtkWidget* submenu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
        append_entries(GTK_MENU_SHELL(submenu), entry.children, accelerators, on_item, on_role);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
        break;
      }
      case MenuEntry::Kind::Item:
      case MenuEntry::Kind::Predefined: {
        widget = gtk_menu_item_new_with_label(entry.text.c_str());
        auto* binding = new Binding{on_item, on_role, entry.id, entry.role};
        g_signal_connect_data(
            widget, "activate", G_CALLBACK(activate), binding,
            [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, GConnectFlags{});
        guint key = 0;
        GdkModifierType modifiers{};
        if (!entry.accelerator.empty()) {
          gtk_accelerator_parse(entry.accelerator.c_str(), &key, &modifiers);
        }
        if (key != 0) {
          gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers,
                                     GTK_ACCEL_VISIBLE);
        }
        break;
      }
    }
    gtk_menu_shell_append(shell, widget);
  }
}

}  // namespace

GtkWidget* build_menu_bar(const std::vector<MenuEntry>& entries, GtkAccelGroup* accelerators,
                          const std::function<void(const std::string&)>* on_item,
                          const std::function<void(MenuRole)>* on_role) {
  GtkWidget* bar = gtk_menu_bar_new();
  append_entries(GTK_MENU_SHELL(bar), entries, accelerators, on_item, on_role);
  gtk_widget_show_all(bar);
  return bar;
}

}  // namespace tavolen::app::desktop
