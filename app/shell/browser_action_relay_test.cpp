/*
 * Runs browser commands through the relay with recording panes on one side and a recording core on
 * the other. It checks which commands are answered, what each answer holds, and which scripts
 * reached the page engine.
 */
#include "app/shell/browser_action_relay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>

#include "app/browser/page_scripts.h"
#include "app/browser/testing/recording_panes.h"
#include "app/shell/command_result.h"
#include "app/shell/testing/recording_core.h"
#include "core/link/join_client.h"
#include "runtime/runtime.h"

namespace tavolen::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(BrowserCommandTest, TheBrowsersAnswersReachTheCoreAndCommandsWithoutIdAreDropped) {
  runtime::Runtime runtime(2);
  auto core = std::make_shared<testing::RecordingCore>();
  // Answers are due for the ids 9, 10 and 11 only; the four commands before them have no usable
  // id.
  core->expected = 3;
  auto client = core::link::join_client(
      runtime.executor(),
      [core](transport::Connection connection) { return core->serve(std::move(connection)); },
      core::link::drain_notifications);
  const auto executor = runtime.executor();

  auto panes = std::make_shared<browser::testing::RecordingPanes>();
  const auto browser =
      browser::EmbeddedBrowser::create(std::make_shared<browser::testing::RecordingEvents>());
  // The panes must be in place before open_tab, since the test takes its engine from them.
  browser->install_pane_host(panes);
  // Without a usable id nothing is sent; the later answers prove the order.
  relay_browser_action(executor, *browser, client, json{{"action", "navigate"}});
  relay_browser_action(executor, *browser, client, json{{"id", -4}});
  relay_browser_action(executor, *browser, client, json{{"id", "5"}});
  relay_browser_action(executor, *browser, client, json());
  // Sent before a tab is open, so it must be answered with an error rather than dropped.
  relay_browser_action(executor, *browser, client, json{{"id", 9}, {"action", "read"}});
  ASSERT_TRUE(browser->open_tab("https://a.test/", std::string(browser::kUserGroup)));
  // The engine's reply is set before each command that will use it: first a value, then a script
  // error.
  panes->engine(1)->reply_with(json{{"text", "hello"}});
  relay_browser_action(executor, *browser, client, json{{"id", 10}, {"action", "read"}});
  panes->engine(1)->reply_with(std::unexpected(
      base::Error::with_text(base::Error::Kind::Rpc, "chromium: uncaught exception")));
  relay_browser_action(executor, *browser, client, json{{"id", 11}, {"action", "read"}});
  // Answers are sent from tasks on the executor, so the test has to wait; the limit turns a lost
  // answer into a failure instead of a hang.
  ASSERT_EQ(core->enough.get_future().wait_for(5s), std::future_status::ready);

  {
    // The core records requests while the runtime is still running, so they are read under its
    // mutex.
    std::lock_guard lock(core->mutex);
    for (const auto& [method, params] : core->requests) EXPECT_EQ(method, "browser/commandResult");
  }
  const auto answers = core->params_by_id();
  ASSERT_EQ(answers.size(), 3u);
  // The dash is spelled as its UTF-8 bytes, and the text must match exactly.
  EXPECT_EQ(answers[0],
            command_result_object(9, false, nullptr,
                                  "no active browser tab \xe2\x80\x94 open the Browser tab"));
  EXPECT_EQ(answers[1], command_result_object(10, true, json{{"text", "hello"}}, std::nullopt));
  EXPECT_EQ(answers[2], command_result_object(11, false, nullptr, "chromium: uncaught exception"));
  // Two evaluations for the ids 10 and 11: the read with id 9 never reached an engine.
  EXPECT_EQ(panes->engine(1)->calls(),
            (std::vector<std::string>{"eval_reply " + browser::page_scripts::read(),
                                      "eval_reply " + browser::page_scripts::read()}));
}

}  // namespace
}  // namespace tavolen::app
