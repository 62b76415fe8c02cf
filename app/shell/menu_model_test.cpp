#include "app/shell/menu_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavolen::app {
namespace {

// Every entry of the tree, depth first.
void visit(const std::vector<MenuEntry>& entries,
           const std::function<void(const MenuEntry&)>& each) {
  for (const auto& entry : entries) {
    each(entry);
    visit(entry.children, each);
  }
}

// A menu's entries as texts, each with its accelerator after a tab, "---"
// for a separator and "> " before a submenu.
std::vector<std::string> entry_lines(const MenuEntry& menu) {
  std::vector<std::string> lines;
  for (const auto& entry : menu.children) {
    switch (entry.kind) {
      case MenuEntry::Kind::Separator:
        lines.push_back("---");
        break;
      case MenuEntry::Kind::Submenu:
        lines.push_back("> " + entry.text);
        break;
      default:
        lines.push_back(entry.accelerator.empty() ? entry.text
                                                  : entry.text + "\t" + entry.accelerator);
    }
  }
  return lines;
}

// The Linux menu bar: File holds Quit on Ctrl+Q, About sits in Help, the
// Vault menu comes second, and nothing the Mac's application menu held
// (a menu named after the application, "Hide") is left.
TEST(VaultMenuTest, EachMenuHoldsWhatALinuxDesktopExpects) {
  const auto bar = vault_menu_bar({"/a"});
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
      {"File", {"Quit\t<Control>q"}},
      {"Vault", {"Open Vault\u2026", "> Open Recent"}},
      {"Edit", {"Undo", "Redo", "---", "Cut", "Copy", "Paste", "Select All"}},
      {"View", {"Toggle Full Screen\tF11"}},
      {"Window", {"Minimize", "Maximize"}},
      {"Help", {"About Tavolen"}},
  };
  ASSERT_EQ(bar.size(), expected.size());
  for (std::size_t i = 0; i < bar.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(bar[i].kind, MenuEntry::Kind::Submenu);
    EXPECT_EQ(bar[i].text, expected[i].first);
    EXPECT_EQ(entry_lines(bar[i]), expected[i].second);
  }
}

// Removing the "Close Window" items leaves no empty menu and no separator
// at a menu's edge or beside another; nothing takes Ctrl+W or hides the
// application, with or without recent directories.
TEST(VaultMenuTest, NoMenuIsEmptyAndNothingTakesCtrlWOrHides) {
  for (const auto& recent : {std::vector<std::string>{}, std::vector<std::string>{"/a", "/b c"}}) {
    SCOPED_TRACE(recent.size());
    const auto bar = vault_menu_bar(recent);
    ASSERT_GE(bar.size(), 2u);
    EXPECT_EQ(bar[1].text, "Vault");
    int quits = 0;
    visit(bar, [&](const MenuEntry& entry) {
      EXPECT_NE(entry.accelerator, "<Control>w") << entry.text;
      EXPECT_NE(entry.text, "Close Window");
      EXPECT_EQ(entry.text.find("Hide"), std::string::npos) << entry.text;
      if (entry.role == MenuRole::Quit) {
        ++quits;
        EXPECT_EQ(entry.accelerator, "<Control>q");
      }
      if (entry.kind != MenuEntry::Kind::Submenu) return;
      EXPECT_FALSE(entry.children.empty()) << entry.text << " is empty";
      if (entry.children.empty()) return;
      EXPECT_NE(entry.children.front().kind, MenuEntry::Kind::Separator) << entry.text;
      EXPECT_NE(entry.children.back().kind, MenuEntry::Kind::Separator) << entry.text;
      for (std::size_t i = 1; i < entry.children.size(); ++i) {
        EXPECT_FALSE(entry.children[i].kind == MenuEntry::Kind::Separator &&
                     entry.children[i - 1].kind == MenuEntry::Kind::Separator)
            << entry.text;
      }
    });
    EXPECT_EQ(quits, 1);
  }
  // The standard menu had them to begin with.
  int close_items = 0;
  visit(standard_menu_bar(), [&](const MenuEntry& entry) {
    if (entry.text == "Close Window") ++close_items;
  });
  EXPECT_EQ(close_items, 2);
}

TEST(VaultMenuTest, RecentDirectoriesAreListedInOrderWithTheirFullPaths) {
  const MenuEntry vault = vault_menu_bar({"/a", "/b c"})[1];
  ASSERT_EQ(vault.children.size(), 2u);
  EXPECT_EQ(vault.children[0].id, "vault-open");
  EXPECT_EQ(vault.children[0].text, "Open Vault\u2026");
  const MenuEntry& recent = vault.children[1];
  EXPECT_EQ(recent.kind, MenuEntry::Kind::Submenu);
  EXPECT_EQ(recent.text, "Open Recent");
  ASSERT_EQ(recent.children.size(), 2u);
  EXPECT_EQ(recent.children[0].id, "vault-recent:/a");
  EXPECT_EQ(recent.children[0].text, "/a");
  EXPECT_EQ(recent.children[1].id, "vault-recent:/b c");
  EXPECT_EQ(recent.children[1].text, "/b c");
}

TEST(VaultMenuTest, WithoutRecentsOnlyOpenVault) {
  const MenuEntry vault = vault_menu_bar({})[1];
  ASSERT_EQ(vault.children.size(), 1u);
  EXPECT_EQ(vault.children[0].id, "vault-open");
}

TEST(MenuItemTest, IdsAreClassifiedByExactPrefix) {
  EXPECT_TRUE(std::holds_alternative<OpenVaultPicker>(classify_menu_item("vault-open")));
  const auto recent = classify_menu_item("vault-recent:/home/u/Notes");
  ASSERT_TRUE(std::holds_alternative<OpenRecentVault>(recent));
  EXPECT_EQ(std::get<OpenRecentVault>(recent).path, "/home/u/Notes");
  const auto empty = classify_menu_item("vault-recent:");
  ASSERT_TRUE(std::holds_alternative<OpenRecentVault>(empty));
  EXPECT_EQ(std::get<OpenRecentVault>(empty).path, "");
  for (const char* id : {"vault-recent", "vault-open ", "Vault-open", "quit", ""}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(std::holds_alternative<IgnoredMenuItem>(classify_menu_item(id)));
  }
}

TEST(TrayLabelsTest, TheDefaultDirectoryGoesUnnamed) {
  const auto plain = tray_labels(true, "Tavolen");
  EXPECT_EQ(plain.tooltip, "Tavolen");
  EXPECT_EQ(plain.open_text, "Open Tavolen");
  const auto named = tray_labels(false, "Work Notes");
  EXPECT_EQ(named.tooltip, "Tavolen \u2014 Work Notes");
  EXPECT_EQ(named.open_text, "Open Tavolen (Work Notes)");
}

}  // namespace
}  // namespace tavolen::app
