// The Review view in the real window: a helper that the assistant started
// against the fake provider finishes, and its saved result.md shows.

#include <chrono>
#include <string>
#include <thread>

#include "app/window_test/fake_provider_app.h"
#include "testing/anthropic_answers.h"
#include "testing/fake_provider_server.h"

namespace tavolen::app {

namespace {

using testing::ScriptedResponse;

class ReviewWindowTest : public FakeProviderAppTest {
 protected:
  static void SetUpTestSuite() { start_app_with_provider("sk-ant-review-window-test"); }
  static void TearDownTestSuite() { stop_app_and_provider(); }
};

TEST_F(ReviewWindowTest, AFinishedHelpersResultShowsInReview) {
  provider_->enqueue(ScriptedResponse::event_stream(
      testing::anthropic_tool_call("toolu_review", "spawn_agent",
                                   {{"task", "Check the numbers"},
                                    {"label", "Checker"},
                                    {"task_title", "Numbers checked"},
                                    {"goals", {"sum matches"}}})));
  // The helper, the parent's next request and the continuation all hear this.
  for (int i = 0; i < 4; ++i) provider_->enqueue(testing::text_response({"Checked and done."}));

  const json sent = invoke("client_send_request",
                           {{"method", "turn/send"}, {"params", {{"text", "Please delegate"}}}});
  ASSERT_EQ(sent["ok"], true) << sent.dump();

  // The view fetches an agent's artifact when it is selected: the test
  // selects the helper once the core reports it done.
  std::string helper;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (helper.empty() && std::chrono::steady_clock::now() < deadline) {
    const json listed =
        invoke("client_send_request", {{"method", "tasks/list"}, {"params", {{"limit", 10}}}});
    for (const json& agent : listed["value"].value("agents", json::array())) {
      if (agent.value("parent", json()).is_string() && agent.value("status", "") == "done")
        helper = agent.value("agentId", "");
    }
    if (helper.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(helper.empty()) << "the helper did not finish\n" << page_calls().dump();

  const auto opened = session_->wait_for(
      "const nav = [...document.querySelectorAll('.vq-primary-nav .vq-nav-item')]"
      "  .find((e) => e.textContent.startsWith('Review'));"
      "if (!nav) return null; nav.click();"
      "const row = document.querySelector('.vq-review__agent[data-agent=' + JSON.stringify(" +
      quoted(helper) +
      ") + ']');"
      "if (!row) return null; row.click(); return true;");
  ASSERT_TRUE(opened.has_value()) << opened.error();

  const auto shown = session_->wait_for(
      "const a = document.querySelector('.vq-review__artifact');"
      "return a && a.textContent.includes('Checked and done.') &&"
      "  document.querySelector('.vq-review__header h2').textContent",
      std::chrono::seconds(40));
  ASSERT_TRUE(shown.has_value()) << shown.error() << "\n" << page_calls().dump();
  EXPECT_EQ(*shown, "Numbers checked");
  EXPECT_EQ(run("return document.querySelector('.vq-review-goals').textContent"), "✓sum matches");
}

}  // namespace
}  // namespace tavolen::app
