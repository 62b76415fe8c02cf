#include "app/shell/menu_model.h"

#include <gtest/gtest.h>

#include <functional>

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

TEST(VaultMenuTest, VaultComesSecondAndNothingTakesCtrlW) {
  const auto bar = vault_menu_bar({"/a", "/b c"});
  ASSERT_GE(bar.size(), 2u);
  EXPECT_EQ(bar[0].text, "Tavolen");
  EXPECT_EQ(bar[1].text, "Vault");
  std::vector<std::string> tops;
  for (const auto& entry : bar) tops.push_back(entry.text);
  EXPECT_EQ(tops, (std::vector<std::string>{"Tavolen", "Vault", "File", "Edit", "View", "Window",
                                            "Help"}));
  int close_items = 0;
  visit(bar, [&](const MenuEntry& entry) {
    EXPECT_NE(entry.accelerator, "<Control>w") << entry.text;
    if (entry.text == "Close Window") ++close_items;
  });
  EXPECT_EQ(close_items, 0);
  // The standard menu had them to begin with.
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
