/*
 * Checks the tab records on their own, without a browser: the JSON sent to the interface, the
 * choice of tabs to discard, the switch of visible group and the layout instructions. The first
 * tests fill a BrowserState by hand and compare its results. LayoutTest adds a recording pane
 * host, whose calls are read back as text and compared in order. Reading the calls also empties
 * the record, so each check sees just what happened since the previous one.
 */
#include "app/browser/browser_state.h"

#include <gtest/gtest.h>

#include "app/browser/testing/recording_panes.h"

namespace tavolen::app::browser {
namespace {

using nlohmann::json;
using testing::RecordingPanes;
using Calls = std::vector<std::string>;
using Ids = std::vector<std::uint64_t>;

using testing::kAgentTabs;
using testing::kUserTabs;

BrowserTab tab(std::uint64_t id, std::string group, std::uint64_t last_used = 0) {
  return BrowserTab{.id = id,
                    .url = "https://t" + std::to_string(id) + ".test/",
                    .title = "",
                    .group = std::move(group),
                    .loading = false,
                    .load_error = {},
                    .discarded = false,
                    .last_used = last_used};
}

// A state whose visible group holds `count` live tabs with ids 1.. and
// last_used 1.. in list order.
BrowserState state_with_tabs(std::size_t count, const std::string& group = kUserTabs) {
  BrowserState state;
  for (std::uint64_t id = 1; id <= count; ++id) state.tabs.push_back(tab(id, group, id));
  // The last tab added is the active one. The state's visible_group keeps its default, so passing
  // kAgentTabs gives tabs outside the visible group.
  state.active_by_group[group] = count;
  return state;
}

TEST(BrowserStateTest, AFreshStateSnapshotsEmpty) {
  // The whole text is compared, which works because nlohmann::json sorts object keys by name; a
  // new member in the snapshot has to be added here too.
  EXPECT_EQ(BrowserState().snapshot().dump(),
            R"({"active":0,"activeByGroup":{},"kind":"tabs","tabs":[],)"
            R"("visibleGroup":"agent:root/browser"})");
}

TEST(BrowserStateTest, TheSnapshotListsEveryTabInOrderWithTheVisibleGroupsActiveOne) {
  BrowserState state;
  // The ids are deliberately out of numeric order, so sorting the list would fail the test.
  state.tabs = {tab(4, kUserTabs), tab(2, kAgentTabs), tab(9, kUserTabs)};
  state.tabs[0].title = "Four";
  state.tabs[2].discarded = true;  // discarded tabs are listed too
  state.active_by_group = {{kUserTabs, 9}, {kAgentTabs, 2}};
  EXPECT_EQ(state.snapshot().dump(),
            R"({"active":9,"activeByGroup":{"agent:7/browser":2,"agent:root/browser":9},)"
            R"("kind":"tabs","tabs":[)"
            R"({"group":"agent:root/browser","id":4,"title":"Four","url":"https://t4.test/"},)"
            R"({"group":"agent:7/browser","id":2,"title":"","url":"https://t2.test/"},)"
            R"({"group":"agent:root/browser","id":9,"title":"","url":"https://t9.test/"}],)"
            R"("visibleGroup":"agent:root/browser"})");
  // Only the visible group changes, yet the active id goes from 9 to 2, because it is looked up
  // per group when the snapshot is made.
  state.visible_group = kAgentTabs;
  EXPECT_EQ(state.snapshot()["active"], 2);
}

TEST(BrowserStateTest, DiscardingKeepsTwelveLiveTabsOfTheVisibleGroup) {
  struct Case {
    const char* name;
    BrowserState state;
    std::uint64_t keep;
    Ids discarded;
  };
  auto ties = state_with_tabs(13);
  // With every last_used equal, the position in the list decides, so tab 1 goes.
  for (auto& t : ties.tabs) t.last_used = 0;
  // Tab 1 is the least recently used but is also the one to keep, so tab 2 goes in its place.
  auto keep_oldest = state_with_tabs(13);
  auto fourteen = state_with_tabs(14);
  // Index 5 holds tab 6. Its value 0 is below tab 1's value 1, so of the two surplus tabs 6 is
  // chosen first and 1 second.
  fourteen.tabs[5].last_used = 0;  // tab 6 was touched longest ago
  auto with_discarded = state_with_tabs(13);
  with_discarded.tabs[3].discarded = true;  // only twelve live
  // Twenty tabs are well over the cap, but none is in the visible group, so nothing is discarded.
  auto other_group = state_with_tabs(20, kAgentTabs);
  auto mixed = state_with_tabs(12);
  // Tab 50 has the lowest last_used of all but belongs to the agent's group. Thirteen user tabs
  // are live, one too many, and the oldest of those is tab 1.
  mixed.tabs.push_back(tab(50, kAgentTabs, 0));
  mixed.tabs.push_back(tab(13, kUserTabs, 13));
  const Case cases[] = {
      {"thirteenth", state_with_tabs(13), 13, {1}},
      {"equal use: the earlier goes", std::move(ties), 13, {1}},
      {"the kept tab is never chosen", std::move(keep_oldest), 1, {2}},
      {"two over", std::move(fourteen), 14, {6, 1}},
      {"discarded ones do not count", std::move(with_discarded), 13, {}},
      {"other groups are not counted", std::move(other_group), 20, {}},
      {"other groups are never chosen", std::move(mixed), 13, {1}},
  };
  // Each case is copied because discarding changes the state and the array is const.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    const auto discarded_before = std::ranges::count_if(c.state.tabs, &BrowserTab::discarded);
    const auto tab_count = c.state.tabs.size();
    EXPECT_EQ(c.state.discard_lru_over_cap(c.keep), c.discarded);
    for (const auto id : c.discarded) EXPECT_TRUE(c.state.find_tab(id)->discarded) << id;
    // Only the chosen ones are marked, and every tab keeps its record.
    EXPECT_EQ(std::ranges::count_if(c.state.tabs, &BrowserTab::discarded),
              discarded_before + static_cast<std::ptrdiff_t>(c.discarded.size()));
    EXPECT_EQ(c.state.tabs.size(), tab_count);
  }
}

TEST(BrowserStateTest, AGroupWithoutTabsOrTheCurrentOneIsNotMadeVisible) {
  BrowserState state;
  state.tabs = {tab(1, kUserTabs), tab(2, kAgentTabs)};
  state.active_by_group = {{kUserTabs, 1}, {kAgentTabs, 2}};
  // Asking for the group already shown counts as no change, so the result is false, just as for a
  // group without tabs.
  EXPECT_FALSE(state.set_visible_group(kUserTabs));
  EXPECT_FALSE(state.set_visible_group("agent:9/browser"));
  EXPECT_EQ(state.visible_group, kUserTabs);
  EXPECT_TRUE(state.set_visible_group(kAgentTabs));
  EXPECT_EQ(state.visible_group, kAgentTabs);
}

// Two live user tabs, one live agent tab and a discarded user tab, with 2 and 3 active in their
// groups. Tab 4 has no registered pane, as a discarded tab would not.
class LayoutTest : public ::testing::Test {
 protected:
  LayoutTest() : panes_(std::make_shared<RecordingPanes>()), work_(panes_) {
    // Three registered panes, so that pane work is not skipped.
    for (std::uint64_t id : {1, 2, 3}) {
      EXPECT_TRUE(panes_->create_windowed_engine(id, "about:blank", {}, {}).has_value());
    }
    // Drops the records of the three creations, so the tests compare only their own calls.
    panes_->take_calls();
    state_.tabs = {tab(1, kUserTabs), tab(2, kUserTabs), tab(3, kAgentTabs), tab(4, kUserTabs)};
    state_.tabs[3].discarded = true;
    state_.active_by_group = {{kUserTabs, 2}, {kAgentTabs, 3}};
  }

  std::shared_ptr<RecordingPanes> panes_;
  PaneWork work_;
  // The two traces differ only in what their environment lookup returns: nothing here, and "1" in
  // the next one, with which the layout line is printed.
  PaneTrace trace_{[](std::string_view) { return std::optional<std::string>(); }};
  PaneTrace traced_{[](std::string_view) { return std::optional<std::string>("1"); }};
  BrowserState state_;
};

TEST_F(LayoutTest, BeforeTheFirstSyncNothingIsLaidOutOrTraced) {
  // The pane is marked visible so that the missing rectangle is the only reason for doing nothing.
  state_.pane_visible = true;
  ::testing::internal::CaptureStderr();
  state_.apply_layout(work_, traced_);
  state_.position_active(work_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(panes_->take_calls(), Calls{});
}

TEST_F(LayoutTest, TheVisibleGroupsActiveViewIsShownAndEveryOtherLiveViewHidden) {
  state_.pane_rect = PaneRect{10, 20, 300, 200};
  state_.pane_visible = true;
  ::testing::internal::CaptureStderr();
  state_.apply_layout(work_, traced_);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  // The calls follow the order of the tab list, and discarded tab 4 gets none.
  EXPECT_EQ(panes_->take_calls(), (Calls{"hide 1 true", "resize 2 10,20,300,200", "hide 3 true"}));
  // The comparison stops before the line number, which changes whenever the test is edited.
  EXPECT_TRUE(
      trace.starts_with("[pane-dbg] apply_layout active=2 group=agent:root/browser "
                        "visible=true caller=browser_state_test.cpp:"))
      << trace;

  state_.position_active(work_);
  EXPECT_EQ(panes_->take_calls(), (Calls{"reframe 2 10,20,300,200"}));

  state_.visible_group = kAgentTabs;
  state_.apply_layout(work_, trace_);
  EXPECT_EQ(panes_->take_calls(), (Calls{"hide 1 true", "hide 2 true", "resize 3 10,20,300,200"}));
}

TEST_F(LayoutTest, AnInvisiblePaneHidesEveryViewAndMovesNone) {
  // An empty rectangle still counts as a sync, so the layout runs and hides the views.
  state_.pane_rect = PaneRect{};
  state_.pane_visible = false;
  state_.apply_layout(work_, trace_);
  EXPECT_EQ(panes_->take_calls(), (Calls{"hide 1 true", "hide 2 true", "hide 3 true"}));
  state_.position_active(work_);
  EXPECT_EQ(panes_->take_calls(), Calls{});
}

TEST_F(LayoutTest, ADiscardedActiveTabIsNotMovedAndNoPaneMeansNoWork) {
  state_.pane_rect = PaneRect{1, 2, 3, 4};
  state_.pane_visible = true;
  // Makes the discarded tab the active one, which position_active has to pass over.
  state_.active_by_group[kUserTabs] = 4;
  state_.position_active(work_);
  EXPECT_EQ(panes_->take_calls(), Calls{});

  // The records still call these tabs live, but their panes are gone, so the pane work must be
  // skipped without a recorded call.
  for (std::uint64_t id : {1, 2, 3}) panes_->destroy_pane(id);
  panes_->take_calls();
  state_.active_by_group[kUserTabs] = 2;
  state_.apply_layout(work_, trace_);
  state_.position_active(work_);
  EXPECT_EQ(panes_->take_calls(), Calls{});
}

}  // namespace
}  // namespace tavolen::app::browser
