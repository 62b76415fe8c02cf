/*
 * Checks the pane commands through what they cause outside the tab model. The fixture's pane host
 * and desktop record what they are asked, so view work is read as strings from
 * panes_->take_calls() and messages to the page from snapshots_sent(), while the tab state itself
 * is read through snapshot(), tab_ids() and the locked state. Reading either record empties it, so
 * a test calls forget() after its setup to see just the command under test. Every test gets a
 * fresh fixture, which is why expected tab ids can count from 1.
 */
#include "app/browser/tab_operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "app/browser/testing/tab_model_fixture.h"
#include "testing/captured_log.h"

namespace tavolen::app::browser {
namespace {

using nlohmann::json;
using Calls = std::vector<std::string>;
using Ids = std::vector<std::uint64_t>;

using testing::kAgentTabs;
using testing::kUserTabs;
// Appears in the recorded calls as "10,20,300,200", so changing it means changing the expected
// strings too.
constexpr PaneRect kPane{10, 20, 300, 200};

class PaneCommandsTest : public testing::TabModelFixture {
 protected:
  std::uint64_t active() { return snapshot()["active"].get<std::uint64_t>(); }
  std::string visible_group() { return browser_->lock()->visible_group; }
  // Shows the pane at kPane and forgets what that did.
  void show_pane() {
    // With an empty visible group this also opens the default tab, which takes the next id. A
    // failed ASSERT leaves only this helper, and the calling test would go on.
    ASSERT_TRUE(browser_sync(*browser_, kPane, true).has_value());
    forget();
  }
};

// Stages the race without sleeping: the first sync is stopped inside its build, so
// first_tab_pending stays set while the main thread sends further requests.
TEST_F(PaneCommandsTest, ABurstOfFirstTabRequestsOpensOneDefaultTab) {
  panes_->hold_next_build();
  // Between here and join() the checks are EXPECT, not ASSERT: leaving the test early would
  // destroy a joinable std::thread, which ends the process.
  std::thread first([this] { EXPECT_TRUE(browser_sync(*browser_, kPane, true).has_value()); });
  // Without this wait the requests below could run before the first one has claimed the default
  // tab.
  panes_->wait_for_builds(1);
  // While the first tab is being built, other default requests do nothing
  // and an explicit address still opens its own tab.
  EXPECT_TRUE(browser_sync(*browser_, kPane, true).has_value());
  EXPECT_TRUE(browser_new_tab(*browser_, std::nullopt).has_value());
  EXPECT_TRUE(browser_new_tab(*browser_, std::string(" \t")).has_value());
  EXPECT_TRUE(browser_new_tab(*browser_, std::string("https://own.test/")).has_value());
  panes_->release_build();
  first.join();

  // Layout calls are dropped here, as only the number and order of builds matter. Tab 1's build
  // comes first because it is recorded before it is held.
  auto calls = panes_->take_calls();
  std::erase_if(calls, [](const std::string& call) { return !call.starts_with("build"); });
  EXPECT_EQ(calls, (Calls{"build 1 http://127.0.0.1:9/start 10,20,300,200",
                          "build 2 https://own.test/ 10,20,300,200"}));
  EXPECT_EQ(tab_ids(), (Ids{2, 1}));  // in the order their browsers were built
  EXPECT_FALSE(browser_->lock()->first_tab_pending);

  // Once the group has tabs, a sync only moves the active view.
  ASSERT_TRUE(browser_sync(*browser_, PaneRect{1, 2, 3, 4}, true).has_value());
  EXPECT_EQ(panes_->take_calls(), (Calls{"reframe 1 1,2,3,4"}));
}

// If the failed open left first_tab_pending set, the blank request that follows would be taken for
// part of a burst and open nothing. The failed attempt has used up id 1, so the tab that does open
// is number 2.
TEST_F(PaneCommandsTest, ABlankNewTabOpensTheDefaultPageAndAFailedFirstOpenClearsTheMark) {
  panes_->fail_next_build("no main window");
  EXPECT_EQ(browser_sync(*browser_, kPane, true).error().own_text(), "no main window");
  EXPECT_FALSE(browser_->lock()->first_tab_pending);
  ASSERT_TRUE(browser_new_tab(*browser_, std::string("  ")).has_value());
  EXPECT_EQ(snapshot()["tabs"][0]["url"], "http://127.0.0.1:9/start");
  EXPECT_EQ(tab_ids(), Ids{2});
}

// Twelve tabs keep their browsers. Opening tab 13 destroys the browser of tab 1 but keeps its
// entry; activating tab 1 builds it again, which makes thirteen once more, so tab 2 gives way.
TEST_F(PaneCommandsTest, TheThirteenthTabDiscardsTheOldestAndActivatingItRebuildsIt) {
  show_pane();  // opens tab 1
  for (int i = 2; i <= 13; ++i) {
    ASSERT_TRUE(browser_new_tab(*browser_, "https://t" + std::to_string(i) + ".test/"));
  }
  auto calls = panes_->take_calls();
  EXPECT_EQ(calls.back(), "destroy 1");
  EXPECT_EQ(discarded_ids(), Ids{1});
  EXPECT_EQ(snapshot()["tabs"].size(), 13u);  // the discarded tab is still listed
  forget();

  ASSERT_TRUE(browser_activate_tab(*browser_, 1).has_value());
  calls = panes_->take_calls();
  ASSERT_FALSE(calls.empty());
  // The rebuild uses the address kept in the discarded tab's entry, and comes before the destroy
  // that brings the count back to twelve.
  EXPECT_EQ(calls.front(), "build 1 http://127.0.0.1:9/start 10,20,300,200");
  EXPECT_EQ(calls.back(), "destroy 2");  // now the oldest
  EXPECT_EQ(discarded_ids(), Ids{2});
  EXPECT_EQ(active(), 1u);
  EXPECT_EQ(snapshots_sent().size(), 1u);
}

// The successor is the last tab left in the group, not the neighbour of the closed one; closing a
// tab that isn't active leaves the choice alone.
TEST_F(PaneCommandsTest, ClosingATabChoosesTheGroupsLastTabAsItsActiveOne) {
  struct Case {
    const char* name;
    std::size_t active_before;  // indices into the group's three tabs
    std::size_t closed;
    std::size_t active_after;
  };
  // With tabs 0, 1, 2: closing active 2 leaves 0, 1 and picks 1; closing active 1 leaves 0, 2 and
  // picks 2; closing 1 while 0 is active keeps 0.
  const Case cases[] = {
      {"the active last tab", 2, 2, 1},
      {"the active middle tab", 1, 1, 2},
      {"another tab", 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show_pane();  // the group is empty: this opens its first tab
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(browser_new_tab(*browser_, std::string("about:blank")));
    // Ids go on rising from case to case, so the cases name positions and this list turns them
    // into ids.
    const auto ids = tab_ids();
    ASSERT_EQ(ids.size(), 3u);
    ASSERT_TRUE(browser_activate_tab(*browser_, ids[c.active_before]));
    forget();
    browser_close_tab(*browser_, ids[c.closed]);
    EXPECT_EQ(active(), ids[c.active_after]);
    const auto calls = panes_->take_calls();
    EXPECT_EQ(calls.front(), fmt::format("destroy {}", ids[c.closed]));
    // Searched for rather than compared as a whole list, since the layout may also record calls
    // for the group's other tab.
    EXPECT_NE(std::ranges::find(calls, fmt::format("resize {} 10,20,300,200", ids[c.active_after])),
              calls.end());
    EXPECT_EQ(snapshots_sent().size(), 1u);
    // Empties the group so that the next case's show_pane opens a first tab again. tab_ids()
    // returns its own list, so closing tabs doesn't disturb the loop.
    for (const auto id : tab_ids()) browser_close_tab(*browser_, id);
  }
}

// Closing 2 to 12 frees room for more browsers, yet tab 1 stays discarded until it becomes active.
// It is then built before it is resized, as there is no view to lay out earlier.
TEST_F(PaneCommandsTest, ClosingTheActiveTabRebuildsItsDiscardedSuccessor) {
  show_pane();
  for (int i = 2; i <= 13; ++i) ASSERT_TRUE(browser_new_tab(*browser_, std::string("about:blank")));
  // Tab 1 is discarded; make it the last of the group by closing 2 to 12.
  for (std::uint64_t id = 2; id <= 12; ++id) browser_close_tab(*browser_, id);
  ASSERT_EQ(discarded_ids(), Ids{1});
  forget();
  browser_close_tab(*browser_, 13);
  EXPECT_EQ(active(), 1u);
  EXPECT_EQ(discarded_ids(), Ids{});
  EXPECT_EQ(panes_->take_calls(),
            (Calls{"destroy 13", "build 1 http://127.0.0.1:9/start 10,20,300,200",
                   "resize 1 10,20,300,200"}));
}

// The off-screen engine belongs to the group, not to a tab, so it goes when the agent's only tab
// does. The test keeps its own pointer to read the engine's calls after the map has dropped it.
TEST_F(PaneCommandsTest, ClosingAGroupsLastTabForgetsTheGroupAndClosesItsOffscreenEngine) {
  show_pane();
  open(kAgentTabs);
  const auto offscreen = std::make_shared<testing::RecordingEngine>();
  browser_->lock()->offscreen_engines[kAgentTabs] = offscreen;
  browser_close_tab(*browser_, 2);
  EXPECT_EQ(snapshot()["activeByGroup"], (json{{kUserTabs, 1}}));
  EXPECT_TRUE(browser_->lock()->offscreen_engines.empty());
  EXPECT_EQ(offscreen->calls(), Calls{"close"});
  EXPECT_EQ(panes_->take_calls(), (Calls{"destroy 2", "close-engine", "resize 1 10,20,300,200"}));
}

TEST_F(PaneCommandsTest, CommandsThatChangeNothingSendNothing) {
  show_pane();
  open(kAgentTabs);
  const auto before = snapshot();
  const std::function<void()> commands[] = {
      [&] { browser_close_tab(*browser_, 42); },
      [&] { EXPECT_TRUE(browser_activate_tab(*browser_, 42)); },
      [&] { EXPECT_TRUE(browser_activate_tab(*browser_, 2)); },          // not the visible group
      [&] { browser_set_visible_group(*browser_, kUserTabs); },          // already visible
      [&] { browser_set_visible_group(*browser_, "agent:9/browser"); },  // no tabs
  };
  for (const auto& command : commands) command();
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(snapshots_sent(), std::vector<json>{});
  EXPECT_EQ(panes_->take_calls(), Calls{});

  // The counterpart to the silent commands: a real change of group does reach both records, so the
  // empty lists above mean something.
  browser_set_visible_group(*browser_, kAgentTabs);
  EXPECT_EQ(snapshots_sent().size(), 1u);
  EXPECT_EQ(panes_->take_calls(), (Calls{"hide 1 true", "resize 2 10,20,300,200"}));
}

// The order of checks shows in the errors: with no tab at all, a bad address or unknown action is
// still reported as InvalidParams, and only a well-formed request gets as far as "no active tab".
// The message quotes the address as given, spaces included.
TEST_F(PaneCommandsTest, RefusedRequestsLeaveTheStateAsItWas) {
  struct Case {
    std::function<BrowserResult(EmbeddedBrowser&)> command;
    const char* error;
    base::Error::Kind kind;
  };
  using enum base::Error::Kind;
  const Case cases[] = {
      {[](auto& b) { return browser_navigate(b, "example.com"); }, "bad url: example.com",
       InvalidParams},
      {[](auto& b) { return browser_navigate(b, " no url "); }, "bad url:  no url ", InvalidParams},
      {[](auto& b) { return browser_navigate(b, "https://a.test/"); }, "no active tab", NotFound},
      {[](auto& b) { return browser_nav_action(b, "back"); }, "no active tab", NotFound},
      {[](auto& b) { return browser_nav_action(b, "stop"); }, "unknown nav action: stop",
       InvalidParams},
      {[](auto& b) { return browser_new_tab(b, std::string("not a url")); }, "bad url: not a url",
       InvalidParams},
  };
  // Without a tab, and then with an agent's group visible whose active tab
  // was discarded (so there is no engine to use either).
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto before = snapshot();
    for (const auto& c : cases) {
      const auto refused = c.command(*browser_);
      ASSERT_FALSE(refused) << c.error;
      EXPECT_EQ(refused.error().own_text(), c.error);
      EXPECT_EQ(refused.error().kind(), c.kind) << c.error;
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(snapshots_sent(), std::vector<json>{});
    EXPECT_EQ(panes_->take_calls(), Calls{});

    open(kAgentTabs);
    browser_set_visible_group(*browser_, kAgentTabs);
    // Marks the tab by hand instead of opening thirteen. Looking up id 1 relies on the refused
    // browser_new_tab not having used up an id.
    browser_->lock()->find_tab(1)->discarded = true;
    forget();
  }
}

// Tab 2 was opened last and is therefore the active one. The address loses its surrounding blanks
// before it reaches the engine.
TEST_F(PaneCommandsTest, NavigationGoesToTheVisibleGroupsActiveTab) {
  open();
  open();
  const std::pair<std::function<BrowserResult()>, const char*> cases[] = {
      {[&] { return browser_navigate(*browser_, " https://next.test/a\n"); },
       "navigate https://next.test/a"},
      {[&] { return browser_nav_action(*browser_, "back"); }, "eval history.back()"},
      {[&] { return browser_nav_action(*browser_, "forward"); }, "eval history.forward()"},
      {[&] { return browser_nav_action(*browser_, "reload"); }, "eval location.reload()"},
  };
  Calls expected;
  for (const auto& [command, call] : cases) {
    EXPECT_TRUE(command().has_value()) << call;
    expected.push_back(call);
  }
  EXPECT_EQ(panes_->engine(2)->calls(), expected);
  EXPECT_EQ(panes_->engine(1)->calls(), Calls{});
  // The tab keeps its address until the page reports the new one.
  EXPECT_EQ(snapshot()["tabs"][1]["url"], "https://t2.test/");

  panes_->engine(2)->fail_with("engine gone");
  EXPECT_EQ(browser_nav_action(*browser_, "reload").error().own_text(), "engine gone");
}

// Hiding covers the inactive tab as well as the active one, and no snapshot is sent because the
// tabs themselves haven't changed.
TEST_F(PaneCommandsTest, HidingThePaneHidesEveryViewAndShowingItShowsTheActiveOne) {
  show_pane();
  open();
  ASSERT_TRUE(browser_sync(*browser_, PaneRect{}, false).has_value());
  EXPECT_EQ(browser_->lock()->pane_rect, PaneRect{});
  EXPECT_EQ(panes_->take_calls(), (Calls{"hide 1 true", "hide 2 true"}));
  ASSERT_TRUE(browser_sync(*browser_, PaneRect{}, false).has_value());
  EXPECT_EQ(panes_->take_calls(), Calls{});  // still hidden: nothing to do
  ASSERT_TRUE(browser_sync(*browser_, kPane, true).has_value());
  EXPECT_EQ(panes_->take_calls(), (Calls{"hide 1 true", "resize 2 10,20,300,200"}));
  EXPECT_EQ(snapshots_sent(), std::vector<json>{});
}

// Closing the agent's last tab leaves its empty group visible; the next sync with the pane shown
// does the turning back. The user's group already has tab 1, so no default page is opened.
TEST_F(PaneCommandsTest, ShowingAnAgentsEmptyGroupTurnsBackToTheUsersTabs) {
  show_pane();  // the user's tab 1
  open(kAgentTabs);
  browser_set_visible_group(*browser_, kAgentTabs);
  browser_close_tab(*browser_, 2);
  ASSERT_EQ(visible_group(), kAgentTabs);
  forget();

  ASSERT_TRUE(browser_sync(*browser_, kPane, true).has_value());
  EXPECT_EQ(visible_group(), kUserTabs);
  EXPECT_EQ(panes_->take_calls(), (Calls{"resize 1 10,20,300,200"}));
  const auto sent = snapshots_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], snapshot());
  EXPECT_EQ(tab_ids(), Ids{1});
}

// The first sync falls back to the user's group and opens tab 2 there; the other two find that tab
// and must not build again.
TEST_F(PaneCommandsTest, AnEmptyAgentGroupWithNoUserTabsOpensOneVisibleDefaultTab) {
  open(kAgentTabs);
  browser_set_visible_group(*browser_, kAgentTabs);
  browser_close_tab(*browser_, 1);
  forget();

  for (int sync = 0; sync < 3; ++sync) {
    ASSERT_TRUE(browser_sync(*browser_, kPane, true).has_value());
  }
  EXPECT_EQ(visible_group(), kUserTabs);
  EXPECT_EQ(tab_ids(), Ids{2});
  EXPECT_EQ(active(), 2u);
  const auto calls = panes_->take_calls();
  EXPECT_EQ(std::ranges::count_if(calls, [](const auto& c) { return c.starts_with("build"); }), 1);
  EXPECT_NE(std::ranges::find(calls, "resize 2 10,20,300,200"), calls.end());
}

// Coordinates are rounded to one decimal, 10.26 becoming 10.3. The first sync reports
// changed=false because the pane was hidden already.
TEST_F(PaneCommandsTest, TheSyncTraceShowsTheRectangleAndVisibility) {
  BrowserOptions options;
  options.env = [](std::string_view name) {
    return name == "TAVOLEN_CHROMIUM_PANE_DBG" ? std::optional<std::string>("") : std::nullopt;
  };
  // This browser gets no pane host, which makes the second sync fail after its trace line is
  // written.
  const auto traced = EmbeddedBrowser::create(events_, std::move(options));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(browser_sync(*traced, PaneRect{10.26, 0, 640, 480.5}, false).has_value());
  // Without panes the first tab cannot open.
  EXPECT_EQ(browser_sync(*traced, PaneRect{1, 2, 3, 4}, true).error().own_text(),
            "Chromium is not available yet");
  const std::string trace = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(trace.starts_with(
      "[pane-dbg] browser_sync x=10.3 y=0.0 w=640.0 h=480.5 visible=false changed=false\n"
      "[pane-dbg] browser_sync x=1.0 y=2.0 w=3.0 h=4.0 visible=true changed=true\n"))
      << trace;
}

}  // namespace
}  // namespace tavolen::app::browser
