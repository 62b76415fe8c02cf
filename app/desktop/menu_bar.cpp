/*
 * Turns a tree of menu entries into GTK widgets and routes each activation to one of two handlers,
 * by item id or by role. The MenuBar stores the handlers first, then builds the widgets with
 * pointers to them, so its address must stay fixed while the widgets live. Separately,
 * run_window_role carries out a role on a window and its web view; an on_role handler can call it.
 */
#include "app/desktop/menu_bar.h"

#include "app/desktop/main_window.h"
#include "app/desktop/native_dialogs.h"

namespace tavolen::app::desktop {

namespace {

// What one menu item needs when activated. The id and role are copies, so the entries may go away
// after the build; the two pointers lead into the MenuBar's handlers_, which is why they must
// outlive the items.
struct Binding {
  const std::function<void(const std::string&)>* on_item;
  const std::function<void(MenuRole)>* on_role;
  std::string id;
  MenuRole role;
};

void activate(GtkMenuItem*, gpointer data) {
  const auto* binding = static_cast<const Binding*>(data);
  // The role decides, not the entry's kind: an item with id "open" and role None calls
  // on_item("open"), while one with role Copy calls on_role(Copy) and its id goes unused.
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
        // Recurses with the same handlers and accelerator group, so an item reports the same way
        // at whatever depth it sits. An entry without children gives an empty submenu.
        append_entries(GTK_MENU_SHELL(submenu), entry.children, accelerators, on_item, on_role);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
        break;
      }
      case MenuEntry::Kind::Item:
      case MenuEntry::Kind::Predefined: {
        widget = gtk_menu_item_new_with_label(entry.text.c_str());
        // Owned by the signal connection: the notify function below deletes it when the handler is
        // disconnected, which also happens when the widget goes away.
        auto* binding = new Binding{on_item, on_role, entry.id, entry.role};
        g_signal_connect_data(
            widget, "activate", G_CALLBACK(activate), binding,
            [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, GConnectFlags{});
        guint key = 0;
        GdkModifierType modifiers{};
        // Parsing sets the key to 0 for text it cannot read, so such an item, like one with no
        // accelerator, is still added but has no shortcut. "<Control>q" gives the key q with the
        // Control modifier.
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
    // The shell takes over the new widget's floating reference, so nothing is released here.
    gtk_menu_shell_append(shell, widget);
  }
}

// Builds the GTK menu bar for the entries: application items report their
// id to `on_item`, predefined items their role to `on_role`; accelerators go
// into `accelerators`. The callbacks must outlive the menu bar.
GtkWidget* build_menu_bar(const std::vector<MenuEntry>& entries, GtkAccelGroup* accelerators,
                          const std::function<void(const std::string&)>* on_item,
                          const std::function<void(MenuRole)>* on_role) {
  GtkWidget* bar = gtk_menu_bar_new();
  append_entries(GTK_MENU_SHELL(bar), entries, accelerators, on_item, on_role);
  gtk_widget_show_all(bar);
  return bar;
}

}  // namespace

MenuBar::MenuBar(GtkBox* layout, const std::vector<MenuEntry>& entries, GtkAccelGroup* accelerators,
                 Handlers handlers)
    : handlers_(std::move(handlers)) {
  // Points at the member, not at the constructor's parameter, which has been moved from and ends
  // with this call.
  GtkWidget* bar = build_menu_bar(entries, accelerators, &handlers_.on_item, &handlers_.on_role);
  // Neither expands nor fills, so the bar keeps its natural height and leaves spare space to the
  // layout's other children.
  gtk_box_pack_start(layout, bar, FALSE, FALSE, 0);
}

void run_window_role(MenuRole role, GtkWindow* window, WebKitWebView* view,
                     const std::string& version, GdkPixbuf* logo) {
  switch (role) {
    case MenuRole::About:
      show_about_dialog(window, version, logo);
      break;
    case MenuRole::CloseWindow:
      // Hides the window directly, without a delete-event, so this works whether or not
      // hide_on_close was applied.
      gtk_widget_hide(GTK_WIDGET(window));
      break;
    case MenuRole::Undo:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case MenuRole::Redo:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case MenuRole::Cut:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case MenuRole::Copy:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case MenuRole::Paste:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case MenuRole::SelectAll:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case MenuRole::Minimize:
      gtk_window_iconify(window);
      break;
    case MenuRole::Maximize:
      toggle_maximized(window);
      break;
    case MenuRole::Fullscreen:
      toggle_fullscreen(window);
      break;
    case MenuRole::Quit:
    case MenuRole::None:
      break;
  }
}

}  // namespace tavolen::app::desktop
