/*
 * Checks how reports accumulate in the store and how the getters read them. Tests feed JSON
 * through merge and read it back through snapshot_for or the active-surface getters, including
 * values of the wrong type, which must give an empty result rather than throw.
 */
#include "core/ui_context/ui_context_store.h"

#include <gtest/gtest.h>

namespace tavolen::core::ui_context {
namespace {

using nlohmann::json;

// Each row lists reports merged in order and the root snapshot expected at the end, so a row can
// show what a later report does to an earlier one.
TEST(UiContextStore, MergeTable) {
  const struct {
    const char* name;
    std::vector<json> reports;
    json expected;
  } cases[] = {
      {"non-object ignored", {json::array({1}), json("x"), json(nullptr)}, json::object()},
      {"members replaced whole",
       {json{{"editors", json::array({{{"path", "a"}}})}, {"x", {{"k", 1}, {"j", 2}}}},
        json{{"x", {{"k", 3}}}}},
       json{{"editors", json::array({{{"path", "a"}}})}, {"x", {{"k", 3}}}}},
      {"null removes",
       {json{{"taskGoalEditing", {{"path", "g.md"}}}, {"terminals", json::array()}},
        json{{"taskGoalEditing", nullptr}}},
       json{{"terminals", json::array()}}},
      {"browser report keeps workspace members",
       {json{{"editors", json::array()}, {"terminals", json::array({{{"id", 1}}})}},
        json{{"browserTabs", json::array({{{"id", 4}}})}}},
       json{{"editors", json::array()},
            {"terminals", json::array({{{"id", 1}}})},
            {"browserTabs", json::array({{{"id", 4}}})}}},
  };
  for (const auto& c : cases) {
    // A new store for each row keeps members from one case out of the next.
    const UiContextStore store;
    for (const auto& report : c.reports) store.merge(report);
    EXPECT_EQ(store.snapshot_for(protocol::AgentId::supervisor()), c.expected) << c.name;
    // Reports are kept under the root actor alone, so another agent's snapshot stays empty
    // whatever was merged.
    EXPECT_EQ(store.snapshot_for(protocol::AgentId("agent:7")), json::object()) << c.name;
  }
}

TEST(UiContextStore, ActiveSurfacesTakeTheFirstActiveElement) {
  const UiContextStore store;
  // Before the first report there is no snapshot at all, and the getter must cope with that.
  EXPECT_EQ(store.active_terminal(), std::nullopt);
  store.merge(json::parse(R"({
    "terminals": [{"id": 1, "active": false}, {"id": 2, "active": true}, {"id": 3, "active": true}],
    "browserTabs": [7, {"id": -1, "active": true}, {"id": 9, "active": true}],
    "editors": [{"path": 5, "active": true}, {"path": "b.md", "active": true}],
    "activeByGroup": {"agent:7/browser": 12, "agent:8/browser": 2.5},
    "taskGoalEditing": {"path": "goal.md"}
  })"));
  // Terminal 3 is active as well; the earlier element wins.
  EXPECT_EQ(store.active_terminal(), 2u);
  EXPECT_EQ(store.active_browser_tab(), std::nullopt);  // the first active one has id -1
  EXPECT_EQ(store.active_editor_path(), std::nullopt);  // its path is not text
  // Three outcomes for agent groups: 12 is a usable id, 2.5 is refused as no integer, and agent:9
  // has no entry.
  EXPECT_EQ(store.active_browser_tab_for("agent:7/browser"), 12u);
  EXPECT_EQ(store.active_browser_tab_for("agent:8/browser"), std::nullopt);
  EXPECT_EQ(store.active_browser_tab_for("agent:9/browser"), std::nullopt);
  EXPECT_EQ(store.task_goal_editing_path(), "goal.md");

  // This report replaces tabs and editors whole, and its null drops the goal. "activeByGroup" is
  // not named, so it stays in place for the checks below.
  store.merge(json::parse(R"({"browserTabs": [{"id": 4, "active": true}],
                              "editors": [{"path": "a.md", "active": true}],
                              "taskGoalEditing": null})"));
  // Root groups answer with tab 4 from "browserTabs", and so does a child of the root such as
  // "agent:root:child". "agent:rooted" merely begins with the same letters, so it is looked up in
  // "activeByGroup", where it has no entry.
  EXPECT_EQ(store.active_browser_tab_for("agent:root/browser"), 4u);
  EXPECT_EQ(store.active_browser_tab_for("agent:root:child/browser"), 4u);
  EXPECT_EQ(store.active_browser_tab_for("agent:rooted/browser"), std::nullopt);
  EXPECT_EQ(store.active_editor_path(), "a.md");
  EXPECT_EQ(store.task_goal_editing_path(), std::nullopt);
}

TEST(UiContextStore, CopiesShareTheStore) {
  const UiContextStore store;
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is what is tested
  const UiContextStore copy = store;
  // Merging through the copy must show in the original, since both hold the same shared state.
  // Both objects are const: merge changes what they point to, not the objects themselves.
  copy.merge(json{{"terminals", json::array({{{"id", 5}, {"active", true}}})}});
  EXPECT_EQ(store.active_terminal(), 5u);
}

}  // namespace
}  // namespace tavolen::core::ui_context
