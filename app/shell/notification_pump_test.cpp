/*
 * Checks the routing rule, the payload shape and the running pump. The routing tests call the free
 * functions directly; the PumpTest fixture spawns a pump over a broadcast channel that the test
 * fills by hand, with RecordingTargets storing what is delivered. The usual course is to send,
 * call end(), wait for pump_ends() and then read the recorded lists under the mutex.
 */
#include "app/shell/notification_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "app/browser/browser_actions.h"
#include "app/terminals/terminal_actions.h"
#include "core/link/join_client.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace tavolen::app {
namespace {

using namespace std::chrono_literals;
using client::ClientEvent;
using jsonrpc::JsonRpcNotification;
using nlohmann::json;

TEST(NotificationRoutingTest, OnlyActionsBeginningWithTerminalUnderscoreGoToTheTerminals) {
  struct Case {
    const char* name;
    std::optional<json> params;
    bool terminal;
  };
  // The near misses matter here: matching is case-sensitive and needs the underscore, while params
  // of the wrong shape answer false and do not throw. The bare prefix "terminal_" is bound by no
  // pane and counts through the family rule.
  const Case cases[] = {
      {"terminal_open", json{{"id", 1}, {"action", "terminal_open"}}, true},
      {"bare_prefix", json{{"action", "terminal_"}}, true},
      {"eight_letters", json{{"action", "terminal"}}, false},
      {"capital", json{{"action", "Terminal_open"}}, false},
      {"no_underscore", json{{"action", "terminalopen"}}, false},
      {"navigate", json{{"action", "navigate"}}, false},
      {"action_not_text", json{{"action", 3}}, false},
      {"empty_object", json::object(), false},
      {"not_an_object", json::array({"terminal_open"}), false},
      {"no_params", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_terminal_command(c.params), c.terminal);
  }
}

// Routing follows the panes' own action tables: every action a pane binds
// reaches that pane, and only an action neither binds falls back to the
// family its name belongs to.
TEST(NotificationRoutingTest, EachBoundActionGoesToThePaneThatBindsIt) {
  struct Case {
    const char* action;
    bool terminal;
  };
  const Case cases[] = {
      {"terminal_open", true}, {"terminal_type", true},  {"terminal_key", true},
      {"terminal_read", true}, {"terminal_close", true}, {"new_tab", false},
      {"navigate", false},     {"click", false},         {"type", false},
      {"key", false},          {"read", false},          {"screenshot", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // The two tables must not overlap for these names: each action is bound by exactly one pane,
    // and the router has to agree with it.
    EXPECT_EQ(terminals::is_terminal_action(c.action), c.terminal);
    EXPECT_EQ(browser::is_browser_action(c.action), !c.terminal);
    EXPECT_EQ(is_terminal_command(json{{"action", c.action}}), c.terminal);
  }
  // Unknown to both: the terminals refuse their family's names, the
  // browser every other.
  EXPECT_FALSE(terminals::is_terminal_action("terminal_warp"));
  EXPECT_FALSE(browser::is_browser_action("terminal_warp"));
  EXPECT_TRUE(is_terminal_command(json{{"action", "terminal_warp"}}));
  EXPECT_FALSE(browser::is_browser_action("frobnicate"));
  EXPECT_FALSE(is_terminal_command(json{{"action", "frobnicate"}}));
}

TEST(NotificationRoutingTest, ThePayloadLeavesOutAbsentParams) {
  // The comparison is on text, which works because nlohmann::json keeps object keys sorted:
  // "method" always comes before "params".
  EXPECT_EQ(notification_payload({"thread/titled", std::nullopt}).dump(),
            R"({"method":"thread/titled"})");
  EXPECT_EQ(notification_payload({"ui_layout/changed", json{{"version", 2}}}).dump(),
            R"({"method":"ui_layout/changed","params":{"version":2}})");
  // An explicit null differs from absent params and has to survive into the payload.
  EXPECT_EQ(notification_payload({"x/y", json(nullptr)}).dump(),
            R"({"method":"x/y","params":null})");
}

// Records what the pump delivers; the first browser command can be held to
// keep the pump busy.
class RecordingTargets : public NotificationTargets {
 public:
  void emit(std::string event, json payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::move(event), std::move(payload));
  }
  void terminal_command(json params, client::CoreClient) override {
    std::lock_guard lock(mutex);
    terminal.push_back(std::move(params));
  }
  void browser_command(json params, client::CoreClient) override {
    // The exchange lets only the first command wait and also tells the test that the pump has got
    // here. The wait comes before the lock, so the mutex stays free while the pump is held.
    if (hold_first_browser_command && browser_entered.exchange(true) == false) {
      release.wait();
    }
    std::lock_guard lock(mutex);
    browser.push_back(std::move(params));
  }

  std::mutex mutex;
  std::vector<std::pair<std::string, json>> events;
  std::vector<json> terminal;
  std::vector<json> browser;
  bool hold_first_browser_command = false;
  std::atomic<bool> browser_entered{false};
  // Must be given a valid future before holding is switched on, since waiting on an empty
  // shared_future is undefined.
  std::shared_future<void> release;
};

// A pump over a notification channel the test feeds itself.
class PumpTest : public ::testing::Test {
 protected:
  PumpTest() : runtime_(3), targets_(std::make_shared<RecordingTargets>()) {
    auto [sender, receiver] =
        runtime::broadcast<ClientEvent>(runtime_.executor(), client::kNotificationCapacity);
    sender_ = std::move(sender);
    client::CoreClient handle = dead_client();
    // The empty task stands where a reader of the connection would be; the stream gets its items
    // from sender_ alone.
    client::NotificationStream stream(handle, std::move(receiver), runtime::Task<void>{});
    pump_ =
        runtime::spawn(runtime_.executor(), notification_pump(std::move(stream), handle, targets_));
  }
  // NOLINTNEXTLINE(bugprone-exception-escape): abort throws only on allocation failure
  ~PumpTest() override { pump_.abort(); }

  // A client whose core has gone: the pump only passes it on.
  client::CoreClient dead_client() {
    // The serving side returns at once and the client's pump drops its stream, so the handle is
    // real but has nothing behind it.
    auto ends = [](transport::Connection) -> runtime::Awaitable<void> { co_return; };
    auto drops = [](client::NotificationStream, client::CoreClient) -> runtime::Awaitable<void> {
      co_return;
    };
    return core::link::join_client(runtime_.executor(), ends, drops);
  }

  void send(std::string method, std::optional<json> params = std::nullopt) {
    sender_.send(ClientEvent{JsonRpcNotification{std::move(method), std::move(params)}});
  }
  // The disconnect event travels through the same channel as the notifications, so the pump sees
  // it after those sent earlier that are still queued.
  void end() { sender_.send(ClientEvent::disconnected()); }
  // Polls for up to five seconds and returns false on timeout, so that a stuck pump fails the test
  // and does not hang it.
  bool pump_ends() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!pump_.is_finished()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Declared first, hence destroyed last: the runtime has to outlast the pump task and the channel
  // built on its executor.
  runtime::Runtime runtime_;
  std::shared_ptr<RecordingTargets> targets_;
  runtime::BroadcastSender<ClientEvent> sender_;
  runtime::Task<void> pump_;
};

TEST_F(PumpTest, PaneCommandsGoToThePanesAndEverythingElseToThePageInOrder) {
  send("ui_layout/changed", json{{"version", 2}});
  send("browser/command", json{{"id", 1}, {"action", "terminal_open"}, {"args", {{"cwd", "/"}}}});
  send("thread/titled");
  send("browser/command", json{{"id", 2}, {"action", "navigate"}, {"group", "agent:root/browser"}});
  // Without params there is no action to look at, so this one is expected at the browser as JSON
  // null.
  send("browser/command");
  // The method is compared exactly; the capital C makes this an ordinary notification for the
  // page.
  send("browser/Command", json{{"id", 3}});
  end();
  ASSERT_TRUE(pump_ends());
  std::lock_guard lock(targets_->mutex);
  // Of the six sent, three go to the page, one to the terminals and two to the browser. Order is
  // checked within each list, not between them.
  ASSERT_EQ(targets_->events.size(), 3u);
  for (const auto& [event, payload] : targets_->events) EXPECT_EQ(event, "tavolen://notification");
  EXPECT_EQ(targets_->events[0].second.dump(),
            R"({"method":"ui_layout/changed","params":{"version":2}})");
  EXPECT_EQ(targets_->events[1].second.dump(), R"({"method":"thread/titled"})");
  EXPECT_EQ(targets_->events[2].second.dump(), R"({"method":"browser/Command","params":{"id":3}})");
  EXPECT_EQ(
      targets_->terminal,
      (std::vector<json>{{{"id", 1}, {"action", "terminal_open"}, {"args", {{"cwd", "/"}}}}}));
  EXPECT_EQ(targets_->browser,
            (std::vector<json>{{{"id", 2}, {"action", "navigate"}, {"group", "agent:root/browser"}},
                               json()}));
}

TEST_F(PumpTest, NothingIsDeliveredAfterTheEnd) {
  end();
  // Sent while the pump may still be running; it has to stop at the end event and leave this one
  // unread.
  send("late/notice");
  ASSERT_TRUE(pump_ends());
  std::lock_guard lock(targets_->mutex);
  EXPECT_TRUE(targets_->events.empty());
}

TEST_F(PumpTest, APumpHeldUpLosesTheOldestAndGoesOnWithTheRest) {
  std::promise<void> release;
  targets_->release = release.get_future().share();
  targets_->hold_first_browser_command = true;
  send("browser/command", json{{"id", 1}, {"action", "navigate"}});
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The pump must have taken the command off the channel before the flood starts. Otherwise the
  // command would be the oldest item, could be pushed out itself, and nothing would be held.
  while (!targets_->browser_entered && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(targets_->browser_entered);
  for (int i = 0; i < 200; ++i) send("n/" + std::to_string(i));
  end();
  // Released only after everything is queued; a pump running earlier would drain the channel and
  // lose fewer items or none.
  release.set_value();
  ASSERT_TRUE(pump_ends());
  std::lock_guard lock(targets_->mutex);
  // The channel kept its 128 newest items, the end among them.
  ASSERT_EQ(targets_->events.size(), client::kNotificationCapacity - 1);
  // 200 notices and the end make 201 items. With 128 kept, the end takes one place and 127 notices
  // remain, so n/0 to n/72 are lost and the first event is n/73 (200 - 127). The literals have to
  // change along with the channel capacity.
  for (std::size_t i = 0; i < targets_->events.size(); ++i) {
    EXPECT_EQ(targets_->events[i].second["method"], "n/" + std::to_string(200 - 127 + i));
  }
}

}  // namespace
}  // namespace tavolen::app
