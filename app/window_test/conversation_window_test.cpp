// The whole way from the composer to a model and back in the real window:
// the application's core talks to a fake provider on this machine, which
// streams its answer in pieces, and the conversation shows it as it comes.

#include <algorithm>
#include <thread>

#include "app/window_test/app_window.h"
#include "testing/fake_provider_server.h"
#include "testing/whole_file.h"

namespace tavolen::app {
namespace {

using testing::FakeProviderServer;
using testing::ScriptedResponse;
using testing::sse_event;

constexpr const char* kApiKey = "sk-ant-window-test";

// An Anthropic event stream answering with `pieces` of text, each its own
// read for the core.
ScriptedResponse streamed_answer(const std::vector<std::string>& pieces) {
  std::vector<std::string> chunks;
  chunks.push_back(sse_event(
      "message_start",
      {{"type", "message_start"},
       {"message",
        {{"id", "msg_window"}, {"usage", {{"input_tokens", 20}, {"output_tokens", 1}}}}}}));
  chunks.push_back(
      sse_event("content_block_start", {{"type", "content_block_start"},
                                        {"index", 0},
                                        {"content_block", {{"type", "text"}, {"text", ""}}}}));
  for (const auto& piece : pieces) {
    chunks.push_back(
        sse_event("content_block_delta", {{"type", "content_block_delta"},
                                          {"index", 0},
                                          {"delta", {{"type", "text_delta"}, {"text", piece}}}}));
  }
  chunks.push_back(sse_event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}));
  chunks.push_back(sse_event("message_delta", {{"type", "message_delta"},
                                               {"delta", {{"stop_reason", "end_turn"}}},
                                               {"usage", {{"output_tokens", 40}}}}));
  chunks.push_back(sse_event("message_stop", {{"type", "message_stop"}}));
  return ScriptedResponse::event_stream(std::move(chunks), 150ms);
}

class ConversationWindowTest : public AppWindowTest {
 protected:
  static void SetUpTestSuite() {
    provider_ = new FakeProviderServer();
    start_app({{"ANTHROPIC_BASE_URL", provider_->base_url()},
               {"ANTHROPIC_API_KEY", kApiKey},
               {"OPENAI_API_KEY", std::nullopt},
               {"GEMINI_API_KEY", std::nullopt},
               {"TAVOLEN_MODEL", std::nullopt},
               {"http_proxy", std::nullopt},
               {"https_proxy", std::nullopt},
               {"all_proxy", std::nullopt},
               {"HTTP_PROXY", std::nullopt},
               {"HTTPS_PROXY", std::nullopt},
               {"ALL_PROXY", std::nullopt}});
  }

  static void TearDownTestSuite() {
    stop_app();
    delete provider_;
    provider_ = nullptr;
  }

  // The provider's request whose body carries `text`, once it has come.
  static std::optional<testing::ReceivedRequest> request_carrying(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& request : provider_->requests()) {
        if (request.body.find(text) != std::string::npos) return request;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  static inline FakeProviderServer* provider_ = nullptr;
};

TEST_F(ConversationWindowTest, ATypedMessageGetsTheStreamedAnswer) {
  const std::vector<std::string> pieces = {
      "Here is ", "your **week**: ", "planning on Monday, writing on Tuesday, ",
      "and the review on Friday."};
  const std::string full =
      "Here is your week: planning on Monday, writing on Tuesday, and the review on Friday.";
  provider_->enqueue(streamed_answer(pieces));

  // Typed and sent as a person would.
  auto composer = session_->find_element(".composer__input");
  ASSERT_TRUE(composer.has_value()) << composer.error();
  const auto typed = session_->send_keys(*composer, "Plan my week");
  ASSERT_TRUE(typed.has_value()) << typed.error() << " " << composer->dump();
  auto send = session_->find_element(".composer__actions .vq-button--primary");
  ASSERT_TRUE(send.has_value()) << send.error();
  const auto clicked = session_->click(*send);
  ASSERT_TRUE(clicked.has_value()) << clicked.error();

  // The page asked the core to start the turn, and the core asked the model.
  const auto turn = answered_request("turn/send");
  ASSERT_TRUE(turn.has_value()) << page_calls().dump();
  ASSERT_EQ((*turn)["state"], json("ok")) << turn->dump();
  const auto asked = request_carrying("Plan my week");
  ASSERT_TRUE(asked.has_value()) << provider_->requests().size() << " requests, none with the text";
  EXPECT_EQ(asked->target, "/v1/messages");
  EXPECT_EQ(asked->header("x-api-key"), kApiKey);
  EXPECT_EQ(run("return document.querySelector('.msg--user').textContent.includes('Plan my week')"),
            true);

  // The answer shows as it streams: every state on the way is a beginning
  // of the whole (a half-revealed "**" may show as it is), and there are
  // several of them.
  std::vector<std::string> seen;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    const json text =
        run("const md = document.querySelector('.msg--assistant .md');"
            "return md ? md.textContent.trim() : '';");
    const std::string shown = text.is_string() ? text.get<std::string>() : std::string();
    if (seen.empty() || seen.back() != shown) seen.push_back(shown);
    if (shown == full) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(seen.empty());
  ASSERT_EQ(seen.back(), full);
  EXPECT_GT(seen.size(), 2u);
  for (std::string state : seen) {
    std::erase(state, '*');
    EXPECT_TRUE(full.starts_with(state)) << state;
  }
  // Settled, the answer is Markdown.
  EXPECT_EQ(session_->wait_for("const b = document.querySelector("
                               "'.msg--assistant:not(.msg--pending) strong');"
                               "return b && b.textContent"),
            json("week"));

  const auto png = session_->screenshot_png();
  ASSERT_TRUE(png.has_value()) << png.error();
  fs::create_directories(TAVOLEN_ARTIFACT_DIR);
  testing::write_file(fs::path(TAVOLEN_ARTIFACT_DIR) / "tavolen-app-conversation.png", *png);
}

}  // namespace
}  // namespace tavolen::app
