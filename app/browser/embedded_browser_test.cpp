/*
 * Drives the tab model through its public calls and checks what reaches the panes, the interface
 * events and the state. The fixture's recording pane host logs each build, hide, resize and
 * destroy as a string, and can fail or hold a build or report to the tab during it, so races and
 * failures are staged without Chromium. Expected logs and snapshots are compared whole, so an
 * extra call or event fails a test as surely as a missing one. Recordings pile up until taken or
 * forgotten, which is why several tests clear them before the step they measure.
 */
#include "app/browser/embedded_browser.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/browser/tab_operations.h"
#include "app/browser/testing/tab_model_fixture.h"
#include "testing/captured_log.h"

namespace tavolen::app::browser {
namespace {

using nlohmann::json;
using Calls = std::vector<std::string>;
using Ids = std::vector<std::uint64_t>;

using testing::kAgentTabs;
using testing::kUserTabs;

class TabModelTest : public testing::TabModelFixture {};

// An id is drawn only once Chromium is up and the address has parsed. The first open takes 1, the
// next two are refused before the draw, the failed build uses up 2, and the last open gets 3.
TEST_F(TabModelTest, TabIdsCountFromOneAndOnlyABuildThatFailedUsesOneUp) {
  ASSERT_TRUE(browser_->open_tab("https://a.test/", kUserTabs).has_value());
  EXPECT_EQ(panes_->take_calls(), (Calls{"build 1 https://a.test/ 0,0,1024,768"}));

  panes_->cef_initialized = false;
  const auto unavailable = browser_->open_tab("https://b.test/", kUserTabs);
  EXPECT_EQ(unavailable.error().own_text(), "Chromium is not available yet");
  EXPECT_EQ(unavailable.error().kind(), base::Error::Kind::Internal);
  panes_->cef_initialized = true;
  const auto bad = browser_->open_tab("b.test", kUserTabs);
  EXPECT_EQ(bad.error().own_text(), "bad url: b.test");
  EXPECT_EQ(bad.error().kind(), base::Error::Kind::InvalidParams);
  // Neither refusal got as far as the pane host.
  EXPECT_EQ(panes_->take_calls(), Calls{});

  forget();
  const auto before = snapshot();
  panes_->fail_next_build("windowed: browser_host_create_browser_sync returned None");
  EXPECT_EQ(browser_->open_tab("https://c.test/", kUserTabs).error().own_text(),
            "windowed: browser_host_create_browser_sync returned None");
  // A failed build leaves no trace in the state, so no snapshot is due either.
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(snapshots_sent(), std::vector<json>{});

  ASSERT_TRUE(browser_->open_tab("https://d.test/", kUserTabs).has_value());
  EXPECT_EQ(tab_ids(), (Ids{1, 3}));
}

// A browser without an installed pane host gives the same error as one whose Chromium has not
// started, and its state stays that of a fresh BrowserState.
TEST_F(TabModelTest, WithoutPanesNoTabOpens) {
  const auto bare = EmbeddedBrowser::create(events_);
  EXPECT_EQ(bare->open_tab("https://a.test/", kUserTabs).error().own_text(),
            "Chromium is not available yet");
  EXPECT_EQ(bare->active_engine_for(std::nullopt), nullptr);
  EXPECT_EQ(bare->lock()->snapshot(), BrowserState().snapshot());
}

TEST_F(TabModelTest, AnOpenedTabBecomesItsGroupsActiveTabAtThePanesRectangle) {
  browser_->lock()->pane_rect = PaneRect{5, 6, 700, 500};
  browser_->lock()->pane_visible = true;
  ASSERT_TRUE(browser_->open_tab("https://a.test/x", kAgentTabs).has_value());
  ASSERT_TRUE(browser_->open_tab("https://b.test/", kUserTabs).has_value());
  // Tab 1 belongs to a group that is not on show, so it is hidden right after its build and never
  // resized. Opening tab 2 in the visible group hides the others again before it places its own
  // browser.
  EXPECT_EQ(panes_->take_calls(),
            (Calls{"build 1 https://a.test/x 5,6,700,500", "hide 1 true",
                   "build 2 https://b.test/ 5,6,700,500", "hide 1 true", "resize 2 5,6,700,500"}));
  const auto sent = snapshots_sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], snapshot());
  EXPECT_EQ(sent[1]["activeByGroup"], (json{{kAgentTabs, 1}, {kUserTabs, 2}}));
  EXPECT_EQ(sent[1]["active"], 2);
}

TEST_F(TabModelTest, ConcurrentOpensTakeDistinctIds) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([this, i] {
      EXPECT_TRUE(browser_->open_tab("https://t" + std::to_string(i) + ".test/", kUserTabs));
    });
  }
  for (auto& thread : threads) thread.join();
  // The threads finish in no fixed order, so the ids are sorted: only their being distinct and
  // without gaps matters.
  auto ids = tab_ids();
  std::ranges::sort(ids);
  EXPECT_EQ(ids, (Ids{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(TabModelTest, TwoRebuildsOfOneTabBuildOneBrowser) {
  // The thirteenth open pushes the least recently used tab, number 1, out of its browser; twelve
  // stay live.
  for (int i = 0; i < 13; ++i) open();
  ASSERT_EQ(discarded_ids(), Ids{1});

  panes_->hold_next_build();
  std::thread first([this] { EXPECT_TRUE(browser_->rebuild_if_discarded(1).has_value()); });
  // The thirteen opens count too, so the 14th build is the rebuild. Without this wait the second
  // call could start the build itself and block in it, and release_build() would never be reached.
  panes_->wait_for_builds(14);
  EXPECT_TRUE(browser_->rebuild_if_discarded(1).has_value());  // at once: under way
  panes_->release_build();
  first.join();

  EXPECT_EQ(panes_->take_calls(), (Calls{"build 1 https://t1.test/ 0,0,1024,768"}));
  EXPECT_EQ(discarded_ids(), Ids{});
  EXPECT_TRUE(browser_->lock()->rebuilding.empty());
  // This holds the state lock until the test ends. The mutex is not recursive, so anything that
  // locks the state has to come before this line.
  const auto state = browser_->lock();
  EXPECT_GT(state->find_tab(1)->last_used, state->find_tab(13)->last_used);  // touched
}

TEST_F(TabModelTest, ARebuildWhoseTabClosedMeanwhileDestroysTheNewBrowser) {
  for (int i = 0; i < 13; ++i) open();
  panes_->hold_next_build();
  std::thread rebuild([this] { EXPECT_TRUE(browser_->rebuild_if_discarded(1).has_value()); });
  panes_->wait_for_builds(14);
  // Closing while the build is held is the point: the rebuild finds its tab gone when it returns,
  // destroys the browser it just made and still reports success.
  browser_close_tab(*browser_, 1);
  panes_->release_build();
  rebuild.join();

  const auto calls = panes_->take_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "destroy 1");
  EXPECT_EQ(panes_->pane_engine(1), nullptr);
  EXPECT_EQ(std::ranges::count(tab_ids(), 1u), 0);
  EXPECT_TRUE(browser_->lock()->rebuilding.empty());
}

TEST_F(TabModelTest, AFailedRebuildLeavesTheTabDiscarded) {
  for (int i = 0; i < 13; ++i) open();
  panes_->fail_next_build("chromium: pane build timed out (main thread not pumping)");
  EXPECT_EQ(browser_->rebuild_if_discarded(1).error().own_text(),
            "chromium: pane build timed out (main thread not pumping)");
  EXPECT_EQ(discarded_ids(), Ids{1});
  // A leftover entry would make later attempts return at once as if a rebuild were under way, and
  // the tab could never come back.
  EXPECT_TRUE(browser_->lock()->rebuilding.empty());
  // Live tabs, unknown ids and tabs of other groups need no rebuild.
  forget();
  for (std::uint64_t id : {2, 99}) EXPECT_TRUE(browser_->rebuild_if_discarded(id).has_value());
  EXPECT_EQ(panes_->take_calls(), Calls{});
}

TEST_F(TabModelTest, TheActiveEngineOfAGroup) {
  open();
  open(kAgentTabs);
  const auto offscreen = std::make_shared<testing::RecordingEngine>();
  EXPECT_EQ(browser_->active_engine_for(std::nullopt), panes_->engine(1));
  EXPECT_EQ(browser_->active_engine_for(kUserTabs), panes_->engine(1));
  EXPECT_EQ(browser_->active_engine_for(kAgentTabs),
            nullptr);  // not visible: no off-screen one yet
  browser_->lock()->offscreen_engines[kAgentTabs] = offscreen;
  EXPECT_EQ(browser_->active_engine_for(kAgentTabs), offscreen);

  // Only the flag changes and no browser is destroyed, so the null answer comes from the state,
  // not from the panes.
  browser_->lock()->find_tab(1)->discarded = true;
  EXPECT_EQ(browser_->active_engine_for(std::nullopt), nullptr);
}

TEST_F(TabModelTest, TitlesAndAddressesOfLiveTabsAreReported) {
  open();
  open();
  // The callbacks are copied out, so they can still be called after tab 2 has closed, as a late
  // report from a browser would be.
  const auto callbacks = panes_->callbacks(2);
  callbacks.title("Two");
  callbacks.address("https://t2.test/next");
  const auto sent = snapshots_sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(
      sent[1]["tabs"][1],
      (json{{"id", 2}, {"url", "https://t2.test/next"}, {"title", "Two"}, {"group", kUserTabs}}));

  browser_close_tab(*browser_, 2);
  forget();
  const auto before = snapshot();
  callbacks.title("Gone");
  callbacks.address("https://gone.test/");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(snapshots_sent(), std::vector<json>{});
}

// A page starts loading, and may fail, before its browser's build returns:
// those reports reach the tab's record all the same. A record carries
// "loading" and "error" only while they hold.
TEST_F(TabModelTest, ATabsLoadingAndFailedLoadAreInItsRecordOnlyWhileTheyHold) {
  // These run inside the build, before open_tab has returned. The final loading(false) removes
  // "loading" but keeps the error, which is what the first snapshot shows.
  panes_->report_during_next_build = [](const PaneCallbacks& callbacks) {
    callbacks.loading(true);
    callbacks.load_error("net::ERR_CONNECTION_REFUSED");
    callbacks.loading(false);
  };
  open();
  const json settled = {
      {"id", 1}, {"url", "https://t1.test/"}, {"title", ""}, {"group", kUserTabs}};
  json failed = settled;
  failed["error"] = "code=net::ERR_CONNECTION_REFUSED";
  EXPECT_EQ(snapshot()["tabs"][0], failed);

  const auto callbacks = panes_->callbacks(1);
  callbacks.loading(true);
  json retrying = failed;
  retrying["loading"] = true;
  callbacks.load_error("net::ERR_CONNECTION_REFUSED");  // no change: nothing sent
  callbacks.load_error("");
  json loading = settled;
  loading["loading"] = true;
  callbacks.loading(false);
  // Four reports give three snapshots: loading starts beside the old error, the repeated error
  // changes nothing, the empty code clears the error, and loading ends.
  const auto sent = snapshots_sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["tabs"][0], retrying);
  EXPECT_EQ(sent[1]["tabs"][0], loading);
  EXPECT_EQ(sent[2]["tabs"][0], settled);

  // Reports of a build that failed are dropped with it.
  panes_->report_during_next_build = [](const PaneCallbacks& callbacks) {
    callbacks.loading(true);
  };
  panes_->fail_next_build("no main window");
  EXPECT_FALSE(browser_->open_tab("https://t2.test/", std::string(kUserGroup)).has_value());
  // Reports that arrive during a build are held under `opening`, so a failed build has to remove
  // its entry.
  EXPECT_TRUE(browser_->lock()->opening.empty());
  EXPECT_EQ(tab_ids(), std::vector<std::uint64_t>{1});
}

TEST_F(TabModelTest, APopupOfAnAgentsTabOpensAWebAddressInTheUsersGroup) {
  open(kAgentTabs);
  panes_->callbacks(1).popup("https://popup.test/");
  // The result is read straight after the popup, so the fixture has to run detached work before
  // popup() returns. Only the first call is compared, as hiding and resizing follow the build.
  EXPECT_EQ(panes_->take_calls().front(), "build 2 https://popup.test/ 0,0,1024,768");
  EXPECT_EQ(browser_->lock()->find_tab(2)->group, kUserTabs);
}

TEST_F(TabModelTest, PopupsToOtherAddressesOnlyWarn) {
  open();
  const tavolen::testing::CapturedLog log;
  const auto popup = panes_->callbacks(1).popup;
  const std::vector<std::string> refused = {"file:///etc/passwd", "javascript:alert(1)",
                                            "chrome://settings", "data:text/html,x", "no address"};
  for (const auto& url : refused) popup(url);
  panes_->cef_initialized = false;
  // This address passes the web check and fails only because Chromium is down, so its warning
  // carries the other error text.
  popup("https://later.test/");
  EXPECT_EQ(panes_->take_calls(), Calls{});
  EXPECT_EQ(tab_ids(), Ids{1});
  // The escapes are the UTF-8 bytes of a right arrow. The space after them ends the last escape,
  // which would otherwise swallow a following hex digit.
  const std::string failed = "warning chromium popup \xe2\x86\x92 new tab failed for ";
  std::vector<std::string> warnings;
  warnings.reserve(refused.size() + 1);
  for (const auto& url : refused) {
    warnings.push_back(fmt::format("{}{}: bad url: {}", failed, url, url));
  }
  warnings.push_back(failed + "https://later.test/: Chromium is not available yet");
  EXPECT_EQ(log.lines(), warnings);
}

TEST_F(TabModelTest, FramesGoToThePageWithTheirGroup) {
  const auto sink = browser_->frame_sink(kAgentTabs);
  sink(ScreencastFrame{"/9j/AA==", 800, 600});
  const auto sent = events_->take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "tavolen://browser-frame");
  // nlohmann::json keeps object keys sorted, so the dump is alphabetical whatever order the fields
  // were set in.
  EXPECT_EQ(sent[0].second.dump(),
            R"({"data":"/9j/AA==","group":"agent:7/browser","height":600,"width":800})");
}

TEST_F(TabModelTest, ReleasingClosesEveryOffscreenEngineAndNothingElse) {
  open();
  const auto a = std::make_shared<testing::RecordingEngine>();
  const auto b = std::make_shared<testing::RecordingEngine>();
  // Two groups show that the release walks the whole map. The windowed tab opened above must keep
  // its record and see no pane call.
  browser_->lock()->offscreen_engines = {{kAgentTabs, a}, {"agent:8/browser", b}};
  browser_->release_chromium_engines();
  EXPECT_EQ(a->calls(), Calls{"close"});
  EXPECT_EQ(b->calls(), Calls{"close"});
  EXPECT_TRUE(browser_->lock()->offscreen_engines.empty());
  EXPECT_EQ(tab_ids(), Ids{1});
  EXPECT_EQ(panes_->take_calls(), Calls{});
}

}  // namespace
}  // namespace tavolen::app::browser
