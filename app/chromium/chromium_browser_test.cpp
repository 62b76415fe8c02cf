// Tabs, their engines and popups against a test playing Chromium.

#include "app/chromium/chromium_browser.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "app/chromium/chromium_engine.h"
#include "app/chromium/fake_devtools_peer.h"
#include "app/chromium/title_watch.h"
#include "testing/captured_log.h"

namespace tavolen::app::chromium {
namespace {

using nlohmann::json;
using testing::FakeDevToolsPeer;

class BrowserFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_ = *ChromiumBrowser::open(connection_);
    const auto discover = peer_.expect_next();
    EXPECT_EQ(discover["method"], "Target.setDiscoverTargets");
    EXPECT_EQ(discover["params"], (json{{"discover", true}}));
    const auto auto_attach = peer_.expect_next();
    EXPECT_EQ(auto_attach["method"], "Target.setAutoAttach");
    EXPECT_EQ(auto_attach["params"],
              (json{{"autoAttach", true}, {"flatten", true}, {"waitForDebuggerOnStart", true}}));
  }
  void TearDown() override {
    connection_->close();
    EXPECT_TRUE(connection_->wait_stopped(std::chrono::seconds(5)));
  }

  // Plays Chromium's side of opening a tab; answers the engine.
  std::shared_ptr<ChromiumEngine> open_tab(TabOptions options, const std::string& target,
                                           const std::string& session) {
    std::promise<EngineOutcome> made;
    browser_->create_tab(kTabPage, std::move(options),
                         [&](EngineOutcome outcome) { made.set_value(std::move(outcome)); });
    const auto create = peer_.expect_next();
    EXPECT_EQ(create["method"], "Target.createTarget");
    created_params_ = create["params"];
    peer_.answer(create, {{"targetId", target}});
    const auto attach = peer_.expect_next();
    EXPECT_EQ(attach["method"], "Target.attachToTarget");
    EXPECT_EQ(attach["params"], (json{{"flatten", true}, {"targetId", target}}));
    peer_.answer(attach, {{"sessionId", session}});
    auto outcome = made.get_future().get();
    EXPECT_TRUE(outcome.has_value());
    const auto enable = peer_.expect_next();
    EXPECT_EQ(enable["method"], "Page.enable");
    EXPECT_EQ(enable["sessionId"], session);
    EXPECT_EQ(enable["id"], 1);
    expect_title_watch(session);
    expect_first_navigation(session);
    return outcome ? *outcome : nullptr;
  }

  // The tab, opened blank, loads its page once its events are on.
  void expect_first_navigation(const std::string& session) {
    const auto navigate = peer_.expect_next();
    EXPECT_EQ(navigate["method"], "Page.navigate");
    EXPECT_EQ(navigate["sessionId"], session);
    EXPECT_EQ(navigate["params"], (json{{"url", kTabPage}}));
    peer_.answer(navigate, {{"frameId", "F"}, {"loaderId", "L0"}});
  }

  static constexpr const char* kTabPage = "http://127.0.0.1:1/a";

  // The tab's title watcher: the runtime domain (for the binding in later
  // documents), its binding, then its script, for every document and the
  // one already there.
  void expect_title_watch(const std::string& session) {
    const auto runtime = peer_.expect_next();
    EXPECT_EQ(runtime["method"], "Runtime.enable");
    EXPECT_EQ(runtime["sessionId"], session);
    const auto binding = peer_.expect_next();
    EXPECT_EQ(binding["method"], "Runtime.addBinding");
    EXPECT_EQ(binding["sessionId"], session);
    EXPECT_EQ(binding["params"], (json{{"name", kTitleBinding}}));
    const auto script = peer_.expect_next();
    EXPECT_EQ(script["method"], "Page.addScriptToEvaluateOnNewDocument");
    EXPECT_EQ(script["sessionId"], session);
    EXPECT_EQ(script["params"], (json{{"source", title_watch_script()}, {"runImmediately", true}}));
  }

  FakeDevToolsPeer peer_;
  std::shared_ptr<DevToolsConnection> connection_ = DevToolsConnection::open(peer_.take_their_fd());
  std::shared_ptr<ChromiumBrowser> browser_;
  json created_params_;
};

TEST_F(BrowserFakeTest, TabIsOneTargetInItsOwnWindowWithTheSizeItAskedFor) {
  TabOptions options;
  options.width = 900;
  options.height = 700;
  options.scale = 2;
  auto engine = open_tab(options, "T1", "S1");
  ASSERT_TRUE(engine);
  EXPECT_EQ(created_params_,
            (json{{"url", "about:blank"}, {"newWindow", true}, {"width", 900}, {"height", 700}}));
  const auto metrics = peer_.expect_next();
  EXPECT_EQ(metrics["method"], "Emulation.setDeviceMetricsOverride");
  EXPECT_EQ(metrics["params"]["deviceScaleFactor"], 2.0);
  EXPECT_EQ(engine->target_id(), "T1");
  EXPECT_EQ(engine->session()->session_id(), "S1");
}

// An agent's tab answers its page's dialogs at once (a page opening them
// in a loop would hold every later action); a user's tab leaves them open.
TEST_F(BrowserFakeTest, ATabThatDismissesDialogsAnswersEachAsItOpens) {
  TabOptions agents;
  agents.dismiss_dialogs = true;
  auto agent_tab = open_tab(agents, "T1", "S1");
  ASSERT_TRUE(agent_tab);
  // One opened before the page's events were on is dismissed at once.
  const auto opened_before = peer_.expect_next();
  EXPECT_EQ(opened_before["method"], "Page.handleJavaScriptDialog");
  EXPECT_EQ(opened_before["sessionId"], "S1");
  EXPECT_EQ(opened_before["params"], (json{{"accept", false}}));
  auto user_tab = open_tab({}, "T2", "S2");
  ASSERT_TRUE(user_tab);

  const std::pair<std::string, bool> dialogs[] = {
      {"alert", false}, {"confirm", false}, {"prompt", false}, {"beforeunload", true}};
  for (const auto& [type, accepted] : dialogs) {
    // The user's tab first: had it answered, its answer would come first.
    peer_.event("Page.javascriptDialogOpening", {{"type", "alert"}, {"message", "m"}}, "S2");
    peer_.event("Page.javascriptDialogOpening", {{"type", type}, {"message", "m"}}, "S1");
    const auto answer = peer_.expect_next();
    EXPECT_EQ(answer["method"], "Page.handleJavaScriptDialog") << type;
    EXPECT_EQ(answer["sessionId"], "S1") << type;
    EXPECT_EQ(answer["params"], (json{{"accept", accepted}})) << type;
  }
}

// A page that opens dialogs without end runs none of our calls: each gives
// up once it has seen the dialogs of one whole checkpoint go by unanswered,
// and a call that Chromium answers in time is answered as usual.
TEST_F(BrowserFakeTest, ACallThatSeesTheDialogsOfAWholeCheckpointGoByGivesUp) {
  TabOptions agents;
  agents.dismiss_dialogs = true;
  auto engine = open_tab(agents, "T1", "S1");
  ASSERT_TRUE(engine);
  EXPECT_EQ(peer_.expect_next()["method"], "Page.handleJavaScriptDialog");  // before the events
  const auto dialogs = [&](int count) {
    for (int i = 0; i < count; ++i) {
      peer_.event("Page.javascriptDialogOpening", {{"type", "alert"}, {"message", "m"}}, "S1");
      EXPECT_EQ(peer_.expect_next()["method"], "Page.handleJavaScriptDialog");
    }
  };
  const auto eval = [&](std::promise<browser::CommandAnswer>& value) {
    engine->eval_reply([&](browser::CommandAnswer a) { value.set_value(std::move(a)); }, "1");
    const auto sent = peer_.expect_next();
    EXPECT_EQ(sent["method"], "Runtime.evaluate");
    return sent;
  };
  std::promise<browser::CommandAnswer> early;
  std::promise<browser::CommandAnswer> answered;
  std::promise<browser::CommandAnswer> late;
  eval(early);
  const auto answered_call = eval(answered);
  dialogs(kDialogsBeforeGivingUp);
  const auto late_call = eval(late);
  auto early_answer = early.get_future();
  peer_.answer(answered_call, {{"result", {{"type", "number"}, {"value", 2}}}});
  EXPECT_EQ(*answered.get_future().get(), 2);
  // The reader handled the checkpoint before that answer: the early call
  // has seen one checkpoint only.
  EXPECT_EQ(early_answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  dialogs(kDialogsBeforeGivingUp);
  EXPECT_EQ(early_answer.get().error().own_text(), kPageKeepsOpeningDialogs);
  // Sent after the first checkpoint: still waiting, and answered.
  peer_.answer(late_call, {{"result", {{"type", "number"}, {"value", 3}}}});
  EXPECT_EQ(*late.get_future().get(), 3);
}

// Chromium refusing either step, or answering it without the id asked for,
// fails the opening with Chromium's word (Rpc); a tab already created is
// closed again.
TEST_F(BrowserFakeTest, FailedOpeningIsReported) {
  struct Case {
    bool created;                        // the target is created, and its attaching fails
    std::optional<std::string> refusal;  // Chromium's error message; none: no id
    std::string error;
  };
  const Case cases[] = {
      {false, "Failed to open a new tab",
       "chromium: could not open a tab: Failed to open a new tab"},
      {false, std::nullopt, "chromium: could not open a tab: no target id"},
      {true, "No target with given id found",
       "chromium: could not attach to the tab: No target with given id found"},
      {true, std::nullopt, "chromium: could not attach to the tab: no session id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::promise<EngineOutcome> made;
    browser_->create_tab("http://127.0.0.1:1/", {},
                         [&](EngineOutcome outcome) { made.set_value(std::move(outcome)); });
    const auto failing = [&](const json& call) {
      if (c.refusal) {
        peer_.answer_error(call, {{"message", *c.refusal}});
      } else {
        peer_.answer(call, json::object());
      }
    };
    const auto create = peer_.expect_next();
    if (c.created) {
      peer_.answer(create, {{"targetId", "T"}});
      failing(peer_.expect_next());
    } else {
      failing(create);
    }
    const auto outcome = made.get_future().get();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().own_text(), c.error);
    EXPECT_EQ(outcome.error().kind(), base::Error::Kind::Rpc);
    if (c.created) {
      const auto close = peer_.expect_next();
      EXPECT_EQ(close["method"], "Target.closeTarget");
      EXPECT_EQ(close["params"], (json{{"targetId", "T"}}));
    }
  }
}

TEST_F(BrowserFakeTest, BlockingOpenGivesUpAndClosesTheLateTab) {
  const auto outcome =
      browser_->create_tab_blocking("http://127.0.0.1:1/", {}, std::chrono::milliseconds(20));
  EXPECT_EQ(outcome.error().own_text(), "chromium: tab build timed out");
  peer_.answer(peer_.expect_next(), {{"targetId", "LATE"}});
  peer_.answer(peer_.expect_next(), {{"sessionId", "SL"}});
  EXPECT_EQ(peer_.expect_next()["method"], "Page.enable");
  expect_title_watch("SL");
  EXPECT_EQ(peer_.expect_next()["method"], "Page.navigate");
  const auto close = peer_.expect_next();
  EXPECT_EQ(close["method"], "Target.closeTarget");
  EXPECT_EQ(close["params"]["targetId"], "LATE");
}

// A guarded tab opens blank and loads its page once the guard is on. When
// its caller does not hear that first load, it gets the engine only once
// Chromium has answered the load, however it ended: the caller's own first
// navigation then never overlaps it.
TEST_F(BrowserFakeTest, AGuardedTabIsHandedOverOnceItsOwnLoadIsAnswered) {
  struct Case {
    std::string name;
    std::function<void(const json& navigate)> answer;
  };
  const Case cases[] = {
      {"committed",
       [&](const json& navigate) {
         peer_.answer(navigate, {{"frameId", "F"}, {"loaderId", "L0"}});
       }},
      {"failed",
       [&](const json& navigate) {
         peer_.answer(
             navigate,
             {{"frameId", "F"}, {"loaderId", "L0"}, {"errorText", "net::ERR_BLOCKED_BY_CLIENT"}});
       }},
      {"refused",
       [&](const json& navigate) {
         peer_.answer_error(navigate, {{"code", -32000}, {"message", "Cannot navigate"}});
       }},
  };
  int tab = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = "T" + std::to_string(++tab);
    const std::string session = "S" + std::to_string(tab);
    TabOptions options;
    options.report_first_load = false;
    options.request_guard = [](const std::string&) { return std::optional<std::string>(); };
    std::promise<EngineOutcome> made;
    auto handed = made.get_future();
    browser_->create_tab(kTabPage, std::move(options),
                         [&](EngineOutcome outcome) { made.set_value(std::move(outcome)); });
    const auto create = peer_.expect_next();
    EXPECT_EQ(create["params"]["url"], "about:blank");
    peer_.answer(create, {{"targetId", target}});
    peer_.answer(peer_.expect_next(), {{"sessionId", session}});
    EXPECT_EQ(peer_.expect_next()["method"], "Fetch.enable");
    EXPECT_EQ(peer_.expect_next()["method"], "Page.enable");
    expect_title_watch(session);
    const auto navigate = peer_.expect_next();
    ASSERT_EQ(navigate["method"], "Page.navigate");
    EXPECT_EQ(navigate["sessionId"], session);
    EXPECT_EQ(navigate["params"], (json{{"url", kTabPage}}));
    EXPECT_EQ(handed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "handed over while its own load runs";

    c.answer(navigate);
    const auto engine = handed.get();
    ASSERT_TRUE(engine.has_value()) << engine.error().to_string();
    // The caller's navigation is the only one under way.
    ASSERT_TRUE((*engine)->navigate("http://127.0.0.1:1/next").has_value());
    const auto next = peer_.expect_next();
    EXPECT_EQ(next["method"], "Page.navigate");
    EXPECT_EQ(next["params"], (json{{"url", "http://127.0.0.1:1/next"}}));
  }
}

TEST_F(BrowserFakeTest, TitlesAndAddressesAreReportedWhenTheyChange) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> heard;
  TabOptions options;
  options.callbacks.on_title = [&](const std::string& t) {
    std::lock_guard lock(mutex);
    heard.push_back("title " + t);
    changed.notify_all();
  };
  options.callbacks.on_url = [&](const std::string& u) {
    std::lock_guard lock(mutex);
    heard.push_back("url " + u);
    changed.notify_all();
  };
  auto engine = open_tab(options, "T1", "S1");
  const auto info = [](std::string id, std::string title, std::string url) {
    return json{
        {"targetInfo", {{"targetId", id}, {"type", "page"}, {"title", title}, {"url", url}}}};
  };
  const auto answer_title = [&](const std::string& title) {
    const auto ask = peer_.expect_next();
    EXPECT_EQ(ask["method"], "Runtime.evaluate");
    EXPECT_EQ(ask["params"], (json{{"expression", "document.title"}, {"returnByValue", true}}));
    peer_.answer(ask, {{"result", {{"type", "string"}, {"value", title}}}});
  };
  const auto wait_for = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return heard.size() >= count; });
  };
  // The address from Chromium's target info, once per change.
  peer_.event("Target.targetInfoChanged", info("T1", "127.0.0.1:1/a", "http://127.0.0.1:1/a"));
  peer_.event("Target.targetInfoChanged", info("T1", "127.0.0.1:1/a", "http://127.0.0.1:1/a"));
  peer_.event("Target.targetInfoChanged", info("OTHER", "Not ours", "http://x/"));
  ASSERT_TRUE(wait_for(1));
  // The title read from the page once it loaded.
  peer_.event("Page.loadEventFired", {{"timestamp", 1}}, "S1");
  answer_title("One");
  ASSERT_TRUE(wait_for(2));
  // A page without a title shows Chromium's stand-in.
  peer_.event("Page.frameNavigated", {{"frame", {{"id", "T1"}, {"url", "http://127.0.0.1:1/end"}}}},
              "S1");
  answer_title("");
  // A child frame's navigation is not the tab's.
  peer_.event("Page.frameNavigated",
              {{"frame", {{"id", "F2"}, {"parentId", "T1"}, {"url", "http://127.0.0.1:1/f"}}}},
              "S1");
  ASSERT_TRUE(wait_for(4));
  std::lock_guard lock(mutex);
  EXPECT_EQ(heard, (std::vector<std::string>{"url http://127.0.0.1:1/a", "title One",
                                             "url http://127.0.0.1:1/end", "title 127.0.0.1:1/a"}));
}

// A tab opens blank and then loads its page: the blank start reports
// nothing. The main frame's loading is reported as it starts and stops; a
// failed load gives its code and the failed address, until a page is shown
// again; a replaced navigation is no failure, one within the document loads
// nothing.
TEST_F(BrowserFakeTest, LoadingAndFailedLoadsOfTheMainFrameAreReported) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> heard;
  const auto hear = [&](std::string what) {
    std::lock_guard lock(mutex);
    heard.push_back(std::move(what));
    changed.notify_all();
  };
  TabOptions options;
  options.callbacks.on_title = [&](const std::string& t) { hear("title " + t); };
  options.callbacks.on_url = [&](const std::string& u) { hear("url " + u); };
  options.callbacks.on_loading = [&](bool loading) { hear(loading ? "loading" : "loaded"); };
  options.callbacks.on_load_error = [&](const std::string& code) { hear("error " + code); };
  auto engine = open_tab(options, "T1", "S1");
  const auto heard_by = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return heard.size() >= count; });
    return heard;
  };

  // The blank start: neither its address nor a title (nor a question).
  peer_.event(
      "Target.targetInfoChanged",
      {{"targetInfo",
        {{"targetId", "T1"}, {"type", "page"}, {"title", "about:blank"}, {"url", "about:blank"}}}});
  // A child frame's loading is not the tab's.
  peer_.event("Page.frameStartedLoading", {{"frameId", "CHILD"}}, "S1");
  peer_.event("Page.frameStoppedLoading", {{"frameId", "CHILD"}}, "S1");
  peer_.event("Page.frameStoppedLoading", {{"frameId", "T1"}}, "S1");
  EXPECT_EQ(heard_by(2), (std::vector<std::string>{"loading", "loaded"}));

  const auto navigate_to = [&](const std::string& url, const json& answer) {
    ASSERT_TRUE(engine->navigate(url).has_value());
    const auto navigate = peer_.expect_next();
    ASSERT_EQ(navigate["method"], "Page.navigate");
    peer_.answer(navigate, answer);
  };
  const std::string refused = "http://127.0.0.1:1/refused";
  navigate_to(
      refused,
      {{"frameId", "T1"}, {"loaderId", "L1"}, {"errorText", "net::ERR_CONNECTION_REFUSED"}});
  EXPECT_EQ(heard_by(6), (std::vector<std::string>{"loading", "loaded", "loading", "url " + refused,
                                                   "loaded", "error net::ERR_CONNECTION_REFUSED"}));
  // Chromium's page for the failure keeps the failure and the address.
  peer_.event(
      "Page.frameNavigated",
      {{"frame",
        {{"id", "T1"}, {"url", "chrome-error://chromewebdata/"}, {"unreachableUrl", refused}}}},
      "S1");
  peer_.answer(peer_.expect_next(), {{"result", {{"type", "string"}, {"value", ""}}}});
  peer_.event("Target.targetInfoChanged", {{"targetInfo",
                                            {{"targetId", "T1"},
                                             {"type", "page"},
                                             {"title", "127.0.0.1:1/refused"},
                                             {"url", "chrome-error://chromewebdata/"}}}});
  peer_.answer(peer_.expect_next(), {{"result", {{"type", "string"}, {"value", ""}}}});
  EXPECT_EQ(heard_by(7).back(), "title 127.0.0.1:1/refused")
      << "(Chromium's stand-in names the failed address)";
  // A new navigation forgets the failure; its replacement is no failure.
  navigate_to("http://127.0.0.1:1/next",
              {{"frameId", "T1"}, {"loaderId", "L2"}, {"errorText", "net::ERR_ABORTED"}});
  // One within the document loads nothing: it ends at its answer.
  navigate_to(refused + "#part", {{"frameId", "T1"}});
  EXPECT_EQ(heard_by(10),
            (std::vector<std::string>{"loading", "loaded", "loading", "url " + refused, "loaded",
                                      "error net::ERR_CONNECTION_REFUSED",
                                      "title 127.0.0.1:1/refused", "loading", "error ", "loaded"}));

  // A failure, then a page shown by other means (history): the failure goes.
  navigate_to(
      refused,
      {{"frameId", "T1"}, {"loaderId", "L3"}, {"errorText", "net::ERR_CONNECTION_REFUSED"}});
  peer_.event("Page.frameNavigated",
              {{"frame", {{"id", "T1"}, {"url", "http://127.0.0.1:1/back"}}}}, "S1");
  const auto last = heard_by(15);
  ASSERT_EQ(last.size(), 15u);
  EXPECT_EQ(std::vector<std::string>(last.begin() + 10, last.end()),
            (std::vector<std::string>{"loading", "loaded", "error net::ERR_CONNECTION_REFUSED",
                                      "error ", "url http://127.0.0.1:1/back"}));
}

TEST_F(BrowserFakeTest, TitleTheScriptSetsIsReportedThroughTheBinding) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> titles;
  TabOptions options;
  options.callbacks.on_title = [&](const std::string& t) {
    std::lock_guard lock(mutex);
    titles.push_back(t);
    changed.notify_all();
  };
  auto engine = open_tab(options, "T1", "S1");
  auto other = open_tab({}, "T2", "S2");
  const auto called = [](const std::string& name, const std::string& payload) {
    return json{{"name", name}, {"payload", payload}, {"executionContextId", 3}};
  };
  // Another binding's call, and ours on another tab's session, are not this
  // tab's title.
  peer_.event("Runtime.bindingCalled", called("somethingElse", "Not a title"), "S1");
  peer_.event("Runtime.bindingCalled", called(kTitleBinding, "Other tab"), "S2");
  peer_.event("Runtime.bindingCalled", called(kTitleBinding, "Set by a timer"), "S1");
  // The same title again is no change.
  peer_.event("Runtime.bindingCalled", called(kTitleBinding, "Set by a timer"), "S1");
  // A title beyond the bound is cut, never inside a character: 1023 units
  // and a surrogate pair that would make 1025.
  const std::string long_title = std::string(1023, 'a') + "\xF0\x9F\x98\x80" + "tail";
  peer_.event("Runtime.bindingCalled", called(kTitleBinding, long_title), "S1");
  const std::string at_bound = std::string(1022, 'b') + "\xC3\xA9\xE2\x82\xAC" + "tail";
  peer_.event("Runtime.bindingCalled", called(kTitleBinding, at_bound), "S1");
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return titles.size() >= 3; }));
  EXPECT_EQ(titles, (std::vector<std::string>{"Set by a timer", std::string(1023, 'a'),
                                              std::string(1022, 'b') + "\xC3\xA9\xE2\x82\xAC"}));
  // No other title, nor any call on the pipe.
  lock.unlock();
  EXPECT_FALSE(peer_.next(std::chrono::milliseconds(50)));
  lock.lock();
  EXPECT_EQ(titles.size(), 3u);
}

TEST_F(BrowserFakeTest, PopupsAreClosedAndOnlyTheirAddressHandedOn) {
  std::promise<std::string> popup;
  TabOptions options;
  options.callbacks.on_popup = [&](const std::string& url) { popup.set_value(url); };
  auto engine = open_tab(options, "T1", "S1");
  // about:blank is swallowed; the real address is handed on.
  peer_.event("Page.windowOpen", {{"url", "about:blank"}}, "S1");
  peer_.event("Page.windowOpen", {{"url", "http://127.0.0.1:1/pop"}}, "S1");
  // Attached paused: closed before it loads.
  peer_.event("Target.attachedToTarget",
              {{"sessionId", "SP"},
               {"targetInfo", {{"targetId", "POP"}, {"type", "page"}, {"openerId", "T1"}}},
               {"waitingForDebugger", true}});
  EXPECT_EQ(popup.get_future().get(), "http://127.0.0.1:1/pop");
  const auto close = peer_.expect_next();
  EXPECT_EQ(close["method"], "Target.closeTarget");
  EXPECT_EQ(close["params"], (json{{"targetId", "POP"}}));
  // Escaped the attachment: closed all the same.
  peer_.event("Target.targetCreated",
              {{"targetInfo", {{"targetId", "POP2"}, {"type", "page"}, {"openerId", "T1"}}}});
  EXPECT_EQ(peer_.expect_next()["params"], (json{{"targetId", "POP2"}}));
  // A page another target opened runs on, its attachment let go.
  peer_.event("Target.attachedToTarget",
              {{"sessionId", "SE"},
               {"targetInfo", {{"targetId", "ELSE"}, {"type", "page"}, {"openerId", "X"}}},
               {"waitingForDebugger", true}});
  peer_.event("Target.targetCreated",
              {{"targetInfo", {{"targetId", "ELSE"}, {"type", "page"}, {"openerId", "X"}}}});
  const auto resume = peer_.expect_next();
  EXPECT_EQ(resume["method"], "Runtime.runIfWaitingForDebugger");
  EXPECT_EQ(resume["sessionId"], "SE");
  // Let go once it runs.
  EXPECT_FALSE(peer_.next(std::chrono::milliseconds(50)));
  peer_.answer(resume, json::object());
  const auto detach = peer_.expect_next();
  EXPECT_EQ(detach["method"], "Target.detachFromTarget");
  EXPECT_EQ(detach["params"], (json{{"sessionId", "SE"}}));
  EXPECT_FALSE(peer_.next(std::chrono::milliseconds(50)));
}

TEST_F(BrowserFakeTest, EngineSendsItsOperationsAsDevToolsCalls) {
  auto engine = open_tab({}, "T1", "S1");
  ASSERT_TRUE(engine->navigate("http://127.0.0.1:1/b").has_value());
  const auto navigate = peer_.expect_next();
  EXPECT_EQ(navigate["method"], "Page.navigate");
  EXPECT_EQ(navigate["params"], (json{{"url", "http://127.0.0.1:1/b"}}));
  peer_.answer(navigate, {{"frameId", "F"}, {"loaderId", "L"}});
  ASSERT_TRUE(engine->eval("document.title = 'x'").has_value());
  EXPECT_EQ(peer_.expect_next()["params"], (json{{"expression", "document.title = 'x'"}}));

  std::promise<browser::CommandAnswer> value;
  engine->eval_reply([&](browser::CommandAnswer a) { value.set_value(std::move(a)); },
                     "Promise.resolve(5)");
  const auto eval = peer_.expect_next();
  EXPECT_EQ(eval["params"], (json{{"awaitPromise", true},
                                  {"expression", "Promise.resolve(5)"},
                                  {"returnByValue", true}}));
  peer_.answer(eval, {{"result", {{"type", "number"}, {"value", 5}}}});
  EXPECT_EQ(*value.get_future().get(), 5);

  std::promise<browser::CommandAnswer> shot;
  engine->screenshot([&](browser::CommandAnswer a) { shot.set_value(std::move(a)); });
  const auto metrics = peer_.expect_next();
  EXPECT_EQ(metrics["method"], "Page.getLayoutMetrics");
  peer_.answer(metrics, {{"cssVisualViewport", {{"clientWidth", 800}, {"clientHeight", 600}}}});
  const auto capture = peer_.expect_next();
  EXPECT_EQ(capture["method"], "Page.captureScreenshot");
  EXPECT_EQ(capture["params"], (json{{"format", "png"}}));
  peer_.answer(capture, {{"data", "iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAYAAAC56t6BAAAA"}});
  EXPECT_EQ((*shot.get_future().get())["text"], "[screenshot of the current page, 2x3px]");
}

// A reading sent while a navigation is under way would read the page being
// left: it goes once Chromium answered the navigation (the new document
// committed, or the load failed), in the order it was asked for.
TEST_F(BrowserFakeTest, ReadingsWaitForTheNavigationBeforeThem) {
  auto engine = open_tab({}, "T1", "S1");
  ASSERT_TRUE(engine->navigate("http://127.0.0.1:1/next").has_value());
  const auto navigate = peer_.expect_next();
  ASSERT_EQ(navigate["method"], "Page.navigate");
  std::promise<browser::CommandAnswer> value;
  engine->eval_reply([&](browser::CommandAnswer a) { value.set_value(std::move(a)); }, "1");
  std::promise<browser::CommandAnswer> shot;
  engine->screenshot([&](browser::CommandAnswer a) { shot.set_value(std::move(a)); });
  // A script without an answer is not held.
  ASSERT_TRUE(engine->eval("void 0").has_value());
  EXPECT_EQ(peer_.expect_next()["params"], (json{{"expression", "void 0"}}));
  EXPECT_FALSE(peer_.next(std::chrono::milliseconds(50))) << "held while the navigation runs";

  peer_.answer(navigate, {{"frameId", "F"}, {"loaderId", "L"}, {"errorText", "net::ERR_FAILED"}});
  const auto eval = peer_.expect_next();
  EXPECT_EQ(eval["method"], "Runtime.evaluate");
  EXPECT_EQ(eval["params"]["expression"], "1");
  const auto metrics = peer_.expect_next();
  EXPECT_EQ(metrics["method"], "Page.getLayoutMetrics");
  peer_.answer(eval, {{"result", {{"type", "number"}, {"value", 1}}}});
  EXPECT_EQ(*value.get_future().get(), 1);
  peer_.answer(metrics, {{"cssVisualViewport", {{"clientWidth", 800}, {"clientHeight", 600}}}});
  const auto capture = peer_.expect_next();
  EXPECT_EQ(capture["method"], "Page.captureScreenshot");
  peer_.answer(capture, {{"data", "iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAYAAAC56t6BAAAA"}});
  EXPECT_EQ((*shot.get_future().get())["text"], "[screenshot of the current page, 2x3px]");
}

// Until Chromium has applied a tab's size the page reads its window's own,
// so a reading waits for that answer too; a refused size holds nothing.
TEST_F(BrowserFakeTest, ReadingsWaitForTheTabsSizeToTakeEffect) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "applied");
    TabOptions options;
    options.width = 640;
    options.height = 480;
    auto engine = open_tab(options, refused ? "T2" : "T1", refused ? "S2" : "S1");
    ASSERT_TRUE(engine);
    std::promise<browser::CommandAnswer> value;
    engine->eval_reply([&](browser::CommandAnswer a) { value.set_value(std::move(a)); }, "1");
    const auto size = peer_.expect_next();
    ASSERT_EQ(size["method"], "Emulation.setDeviceMetricsOverride");
    EXPECT_FALSE(peer_.next(std::chrono::milliseconds(50))) << "held until the size is applied";
    if (refused) {
      peer_.answer_error(size, {{"code", -32000}, {"message", "no such size"}});
    } else {
      peer_.answer(size, json::object());
    }
    const auto eval = peer_.expect_next();
    EXPECT_EQ(eval["method"], "Runtime.evaluate");
    peer_.answer(eval, {{"result", {{"type", "number"}, {"value", 1}}}});
    EXPECT_EQ(*value.get_future().get(), 1);
  }
}

// A view past the bound is captured scaled down to it, and the answer says
// from what size.
TEST_F(BrowserFakeTest, AHugeViewIsCapturedScaledDown) {
  auto engine = open_tab({}, "T1", "S1");
  std::promise<browser::CommandAnswer> shot;
  engine->screenshot([&](browser::CommandAnswer a) { shot.set_value(std::move(a)); });
  const auto metrics = peer_.expect_next();
  EXPECT_EQ(metrics["method"], "Page.getLayoutMetrics");
  peer_.answer(metrics,
               {{"cssVisualViewport",
                 {{"pageX", 0}, {"pageY", 40}, {"clientWidth", 16000}, {"clientHeight", 8000}}},
                {"visualViewport", {{"clientWidth", 16000}, {"clientHeight", 8000}}}});
  const auto capture = peer_.expect_next();
  EXPECT_EQ(capture["method"], "Page.captureScreenshot");
  EXPECT_EQ(
      capture["params"],
      (json{{"format", "png"},
            {"clip", {{"x", 0}, {"y", 40}, {"width", 16000}, {"height", 8000}, {"scale", 0.16}}}}));
  // A PNG header of 2560 by 1280 pixels.
  peer_.answer(capture, {{"data", "iVBORw0KGgoAAAANSUhEUgAACgAAAAUACAYAAAC56t6BAAAA"}});
  const auto answer = shot.get_future().get();
  ASSERT_TRUE(answer.has_value()) << answer.error().to_string();
  EXPECT_EQ((*answer)["text"],
            "[screenshot of the current page, 2560x1280px, scaled down from 16000x8000px]");
  EXPECT_EQ((*answer)["width"], 2560);
}

TEST_F(BrowserFakeTest, NavigationErrorsAreDiagnostics) {
  tavolen::testing::CapturedLog log;
  auto engine = open_tab({}, "T1", "S1");
  EXPECT_TRUE(engine->navigate("http://127.0.0.1:1/refused").has_value());
  peer_.answer(peer_.expect_next(),
               {{"frameId", "F"}, {"errorText", "net::ERR_CONNECTION_REFUSED"}});
  EXPECT_TRUE(engine->navigate("http://127.0.0.1:1/aborted").has_value());
  peer_.answer(peer_.expect_next(), {{"frameId", "F"}, {"errorText", "net::ERR_ABORTED"}});
  // A later call's answer shows both responses were read.
  std::promise<browser::CommandAnswer> value;
  engine->eval_reply([&](browser::CommandAnswer a) { value.set_value(std::move(a)); }, "1");
  peer_.answer(peer_.expect_next(), {{"result", {{"value", 1}}}});
  EXPECT_TRUE(value.get_future().get().has_value());
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "warning chromium windowed load error (main=true) code=net::ERR_CONNECTION_REFUSED "
            "url=http://127.0.0.1:1/refused");
  EXPECT_EQ(lines[1], "debug chromium windowed load aborted: http://127.0.0.1:1/aborted");
}

TEST_F(BrowserFakeTest, InputIsAnsweredAfterItsLastEvent) {
  auto engine = open_tab({}, "T1", "S1");
  std::promise<browser::CommandAnswer> answer;
  engine->os_input([&](browser::CommandAnswer a) { answer.set_value(std::move(a)); },
                   browser::KeyInput{"cmd+a"}, 0, 0);
  const auto key_down = peer_.expect_next();
  const auto key_up = peer_.expect_next();
  EXPECT_EQ(key_down["params"]["type"], "rawKeyDown");
  // ⌘ reaches the page as Ctrl.
  EXPECT_EQ(key_down["params"]["modifiers"], kCdpCtrl);
  EXPECT_EQ(key_up["params"]["type"], "keyUp");
  auto future = answer.get_future();
  peer_.answer(key_down, json::object());
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  peer_.answer(key_up, json::object());
  EXPECT_EQ(*future.get(), (json{{"key", "cmd+a"}, {"ok", true}, {"trusted", true}}));

  std::promise<browser::CommandAnswer> bad;
  engine->os_input([&](browser::CommandAnswer a) { bad.set_value(std::move(a)); },
                   browser::KeyInput{"F5"}, 0, 0);
  EXPECT_EQ(bad.get_future().get().error().own_text(), "unknown key: F5");

  std::promise<browser::CommandAnswer> drawn;
  engine->os_draw([&](browser::CommandAnswer a) { drawn.set_value(std::move(a)); },
                  {{1, 1}, {5, 5}}, 0);
  for (const char* type : {"mouseMoved", "mousePressed", "mouseMoved", "mouseReleased"}) {
    const auto event = peer_.expect_next();
    EXPECT_EQ(event["params"]["type"], type);
    peer_.answer(event, json::object());
  }
  EXPECT_EQ((*drawn.get_future().get())["points"], 2);
}

TEST_F(BrowserFakeTest, ClosedTabAnswersNoBrowserHost) {
  auto engine = open_tab({}, "T1", "S1");
  engine->close();
  const auto close = peer_.expect_next();
  EXPECT_EQ(close["method"], "Target.closeTarget");
  EXPECT_EQ(close["params"]["targetId"], "T1");
  std::promise<browser::CommandAnswer> input;
  engine->os_input([&](browser::CommandAnswer a) { input.set_value(std::move(a)); },
                   browser::MoveInput{}, 1, 1);
  EXPECT_EQ(input.get_future().get().error().own_text(), "chromium: no browser host");
  std::promise<browser::CommandAnswer> shot;
  engine->screenshot([&](browser::CommandAnswer a) { shot.set_value(std::move(a)); });
  EXPECT_EQ(shot.get_future().get().error().own_text(), "chromium: no browser host");
}

TEST_F(BrowserFakeTest, OnlyTheTabsOwnSessionEndingEndsIt) {
  auto engine = open_tab({}, "T1", "S1");
  // The paused start's attachment of the same target is let go: not the tab.
  peer_.event("Target.detachedFromTarget", {{"sessionId", "AUTO"}, {"targetId", "T1"}});
  std::promise<browser::CommandAnswer> value;
  engine->eval_reply([&](browser::CommandAnswer a) { value.set_value(std::move(a)); }, "1");
  peer_.answer(peer_.expect_next(), {{"result", {{"value", 1}}}});
  EXPECT_EQ(*value.get_future().get(), 1);
  peer_.event("Target.detachedFromTarget", {{"sessionId", "S1"}, {"targetId", "T1"}});
  std::promise<browser::CommandAnswer> after;
  engine->eval_reply([&](browser::CommandAnswer a) { after.set_value(std::move(a)); }, "1");
  EXPECT_EQ(after.get_future().get().error().own_text(), "chromium: no browser host");
}

TEST_F(BrowserFakeTest, DestroyedTargetEndsItsSession) {
  auto engine = open_tab({}, "T1", "S1");
  std::promise<browser::CommandAnswer> pending;
  engine->eval_reply([&](browser::CommandAnswer a) { pending.set_value(std::move(a)); }, "1");
  ASSERT_TRUE(peer_.next());
  peer_.event("Target.targetDestroyed", {{"targetId", "T1"}});
  EXPECT_EQ(pending.get_future().get().error().own_text(), "chromium: no browser host");
}

}  // namespace
}  // namespace tavolen::app::chromium
