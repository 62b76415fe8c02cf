#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavolen::app {

// What a predefined item of the standard menu does; the desktop layer
// carries it out.
enum class MenuRole {
  None,
  About,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  Maximize,
  Fullscreen,
};

// One entry of the menu bar, GTK-free so that its composition can be
// checked headless.
struct MenuEntry {
  enum class Kind { Item, Predefined, Submenu, Separator };

  Kind kind = Kind::Item;
  std::string id;           // items: reported to the menu handler
  std::string text;         // items and submenus
  std::string accelerator;  // GTK accelerator text, e.g. "<Control>q"
  MenuRole role = MenuRole::None;
  std::vector<MenuEntry> children;  // submenus

  static MenuEntry item(std::string id, std::string text) {
    return MenuEntry{Kind::Item, std::move(id), std::move(text), {}, MenuRole::None, {}};
  }
  static MenuEntry predefined(MenuRole role, std::string text, std::string accelerator = {}) {
    return MenuEntry{Kind::Predefined, {}, std::move(text), std::move(accelerator), role, {}};
  }
  static MenuEntry submenu(std::string text, std::vector<MenuEntry> children = {}) {
    return MenuEntry{Kind::Submenu, {}, std::move(text), {}, MenuRole::None, std::move(children)};
  }
  static MenuEntry separator() {
    return MenuEntry{Kind::Separator, {}, {}, {}, MenuRole::None, {}};
  }
};

// The standard menu bar as a Linux desktop lays it out: File (ending with
// "Quit", Ctrl+Q), Edit, View, Window and Help (with "About Tavolen"). There
// is no menu named after the application and no "Hide": those are the
// Mac's.
std::vector<MenuEntry> standard_menu_bar();

// The application's menu bar: the standard menu without its "Close Window"
// items (so that Ctrl+W reaches the page) and with the "Vault" menu second:
// "Open Vault…" and, when there are recent directories, "Open Recent" with
// one item per directory. Warns when no "Close Window" item was found. The
// separators and menus the removal leaves with nothing to separate or hold
// are dropped, so no menu opens empty.
std::vector<MenuEntry> vault_menu_bar(const std::vector<std::string>& recent_dirs);

// What a menu item id asks for.
struct OpenVaultPicker {};
struct OpenRecentVault {
  std::string path;
};
struct IgnoredMenuItem {};
using MenuRequest = std::variant<OpenVaultPicker, OpenRecentVault, IgnoredMenuItem>;
MenuRequest classify_menu_item(std::string_view id);

// The tray item's tooltip and "open" entry text for the data directory.
struct TrayLabels {
  std::string tooltip;
  std::string open_text;
};
TrayLabels tray_labels(bool is_default_dir, std::string_view display_name);

}  // namespace tavolen::app
