/*
 * Builds the menu bar as plain data, turns menu item ids back into requests and words the tray
 * texts. vault_menu_bar() starts from the standard bar, takes out the "Close Window" items, tidies
 * what that leaves and then puts the Vault menu in. The recent-directory ids it writes are read
 * back by classify_menu_item(), and both use the same prefix constant, so the path travels inside
 * the id.
 */
#include "app/shell/menu_model.h"

#include "base/log.h"

namespace tavolen::app {

namespace {

constexpr std::string_view kRecentPrefix = "vault-recent:";

// Removes the predefined "Close Window" items from every top-level submenu;
// the number removed.
int remove_close_window_items(std::vector<MenuEntry>& bar) {
  int removed = 0;
  for (MenuEntry& top : bar) {
    if (top.kind != MenuEntry::Kind::Submenu) continue;
    // Matches on kind and text, not on the role, so the wording here has to stay the same as in
    // standard_menu_bar(). Only direct children are looked at; a nested submenu is not searched.
    std::erase_if(top.children, [&](const MenuEntry& entry) {
      const bool close = entry.kind == MenuEntry::Kind::Predefined && entry.text == "Close Window";
      if (close) ++removed;
      return close;
    });
  }
  return removed;
}

// Drops the separators a removal left at the start or end of a menu or
// beside another separator.
void drop_stray_separators(std::vector<MenuEntry>& entries) {
  // In File, "Close Window", separator, "Quit" has become separator, "Quit" and ends as "Quit"
  // alone; in Window the separator after "Maximize" is now last and goes too.
  std::vector<MenuEntry> kept;
  for (auto& entry : entries) {
    const bool separator = entry.kind == MenuEntry::Kind::Separator;
    if (separator && (kept.empty() || kept.back().kind == MenuEntry::Kind::Separator)) continue;
    kept.push_back(std::move(entry));
  }
  // One check is enough, because the loop never keeps two separators in a row.
  if (!kept.empty() && kept.back().kind == MenuEntry::Kind::Separator) kept.pop_back();
  entries = std::move(kept);
}

// A menu the removal emptied would open as an empty box: it goes.
void tidy_menus(std::vector<MenuEntry>& bar) {
  // Separators go first: a menu left with nothing but separators becomes empty here and is then
  // caught by the erase below.
  for (MenuEntry& top : bar) drop_stray_separators(top.children);
  std::erase_if(bar, [](const MenuEntry& top) {
    return top.kind == MenuEntry::Kind::Submenu && top.children.empty();
  });
}

}  // namespace

std::vector<MenuEntry> standard_menu_bar() {
  using R = MenuRole;
  return {
      MenuEntry::submenu(
          "File", {MenuEntry::predefined(R::CloseWindow, "Close Window", "<Control>w"),
                   MenuEntry::separator(), MenuEntry::predefined(R::Quit, "Quit", "<Control>q")}),
      MenuEntry::submenu(
          "Edit", {MenuEntry::predefined(R::Undo, "Undo"), MenuEntry::predefined(R::Redo, "Redo"),
                   MenuEntry::separator(), MenuEntry::predefined(R::Cut, "Cut"),
                   MenuEntry::predefined(R::Copy, "Copy"), MenuEntry::predefined(R::Paste, "Paste"),
                   MenuEntry::predefined(R::SelectAll, "Select All")}),
      MenuEntry::submenu("View",
                         {MenuEntry::predefined(R::Fullscreen, "Toggle Full Screen", "F11")}),
      MenuEntry::submenu("Window",
                         {MenuEntry::predefined(R::Minimize, "Minimize"),
                          MenuEntry::predefined(R::Maximize, "Maximize"), MenuEntry::separator(),
                          MenuEntry::predefined(R::CloseWindow, "Close Window", "<Control>w")}),
      MenuEntry::submenu("Help", {MenuEntry::predefined(R::About, "About Tavolen")}),
  };
}

std::vector<MenuEntry> vault_menu_bar(const std::vector<std::string>& recent_dirs) {
  MenuEntry vault = MenuEntry::submenu("Vault", {MenuEntry::item("vault-open", "Open Vault…")});
  if (!recent_dirs.empty()) {
    MenuEntry recent = MenuEntry::submenu("Open Recent");
    for (const auto& dir : recent_dirs) {
      // The full path serves as both the visible text and the tail of the id, e.g.
      // "vault-recent:/b c" for "/b c".
      recent.children.push_back(MenuEntry::item(std::string(kRecentPrefix) + dir, dir));
    }
    vault.children.push_back(std::move(recent));
  }
  std::vector<MenuEntry> bar = standard_menu_bar();
  if (remove_close_window_items(bar) == 0) {
    base::log().warn(
        "setup_vault_menu: no predefined \"Close Window\" item found to free ⌘W; the close-tab "
        "shortcut may be shadowed by the native menu");
  }
  tidy_menus(bar);
  // Taken after tidy_menus(), which may erase menus and so invalidate iterators. File survives
  // through its "Quit", so the Vault menu lands second; an empty bar would simply receive it as
  // its only menu.
  const auto position = bar.size() >= 1 ? bar.begin() + 1 : bar.end();
  bar.insert(position, std::move(vault));
  return bar;
}

MenuRequest classify_menu_item(std::string_view id) {
  if (id == "vault-open") return OpenVaultPicker{};
  // The prefix is 13 characters long, so the bare prefix passes as well and yields an empty path.
  // "vault-recent" without the colon has 12 and is ignored.
  if (id.size() > 12 && id.starts_with(kRecentPrefix)) {
    return OpenRecentVault{std::string(id.substr(kRecentPrefix.size()))};
  }
  return IgnoredMenuItem{};
}

// For the default directory the display name is not used. Otherwise "Work Notes" gives "Tavolen —
// Work Notes" and "Open Tavolen (Work Notes)".
TrayLabels tray_labels(bool is_default_dir, std::string_view display_name) {
  if (is_default_dir) return {"Tavolen", "Open Tavolen"};
  return {"Tavolen — " + std::string(display_name),
          "Open Tavolen (" + std::string(display_name) + ")"};
}

}  // namespace tavolen::app
