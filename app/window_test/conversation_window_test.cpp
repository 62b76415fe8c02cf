// The whole way from the composer to a model and back in the real window:
// the application's core talks to a fake provider on this machine, which
// streams its answer in pieces, and the conversation shows it as it comes;
// a file write the core holds for approval shows its card, and the user's
// approval writes the file in the vault; the permission profile chosen in
// the settings decides whether a write asks at all.

#include <algorithm>
#include <future>
#include <thread>

#include "app/window_test/fake_provider_app.h"
#include "testing/anthropic_answers.h"
#include "testing/fake_provider_server.h"
#include "testing/whole_file.h"

namespace tavolen::app {

using namespace std::chrono_literals;
namespace {

using testing::ScriptedResponse;
using testing::sse_event;

constexpr const char* kApiKey = "sk-ant-window-test";

// An Anthropic event stream answering with `pieces` of text, each its own
// read for the core. Each piece after the first waits for its gate: the test
// lets it go once the page shows the text before it, so every state on the
// way is seen however busy the machine.
ScriptedResponse streamed_answer(const std::vector<std::string>& pieces,
                                 std::vector<std::promise<void>>& gates) {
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
  const std::size_t first_piece = chunks.size();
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
  auto response = ScriptedResponse::event_stream(std::move(chunks), 20ms);
  gates.resize(pieces.size());
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    // Bounded, so a failed test never leaves the server's thread waiting.
    response.chunks[first_piece + i].hold = [released = gates[i].get_future().share()] {
      released.wait_for(30s);
    };
  }
  return response;
}

// `text` without Markdown's emphasis marks and the white space at its ends,
// as a state of the streamed answer is compared.
std::string plain(std::string text) {
  std::erase(text, '*');
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

class ConversationWindowTest : public FakeProviderAppTest {
 protected:
  static void SetUpTestSuite() { start_app_with_provider(kApiKey); }

  static void TearDownTestSuite() { stop_app_and_provider(); }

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
};

TEST_F(ConversationWindowTest, ATypedMessageGetsTheStreamedAnswer) {
  const std::vector<std::string> pieces = {
      "Here is ", "your **week**: ", "planning on Monday, writing on Tuesday, ",
      "and the review on Friday."};
  const std::string full =
      "Here is your week: planning on Monday, writing on Tuesday, and the review on Friday.";
  std::vector<std::promise<void>> gates;
  provider_->enqueue(streamed_answer(pieces, gates));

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
  if (!turn) FAIL() << page_calls().dump();
  ASSERT_EQ((*turn)["state"], json("ok")) << turn->dump();
  const auto asked = request_carrying("Plan my week");
  if (!asked) FAIL() << provider_->requests().size() << " requests, none with the text";
  EXPECT_EQ(asked->target, "/v1/messages");
  EXPECT_EQ(asked->header("x-api-key"), kApiKey);
  EXPECT_EQ(run("return document.querySelector('.msg--user').textContent.includes('Plan my week')"),
            true);

  // The answer shows as it streams: every state on the way is a beginning
  // of the whole (a half-revealed "**" may show as it is), and there are
  // several of them. The next piece is let go once the page shows all the
  // text before it.
  std::vector<std::string> seen;
  std::size_t next_piece = 1;
  std::string before_next = pieces[0];
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    const json text =
        run("const md = document.querySelector('.msg--assistant .md');"
            "return md ? md.textContent.trim() : '';");
    const std::string shown = text.is_string() ? text.get<std::string>() : std::string();
    if (seen.empty() || seen.back() != shown) seen.push_back(shown);
    if (shown == full) break;
    if (next_piece < pieces.size() && plain(shown) == plain(before_next)) {
      gates[next_piece].set_value();
      before_next += pieces[next_piece++];
    }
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

  ASSERT_NO_FATAL_FAILURE(keep_screen_picture("tavolen-app-conversation.png"));
}

// A vault file that shares its content with a name outside the vault (a hard
// link) is never written without asking: the page shows the approval card,
// and approving it writes the new text into the vault's file.
TEST_F(ConversationWindowTest, AnApprovedFileWriteLandsInTheVault) {
  const fs::path twin = home_->path() / "shared-outside.md";
  const fs::path file = vault_ / "vault" / "shared.md";
  testing::write_file(twin, "the old text\n");
  fs::create_directories(file.parent_path());
  fs::create_hard_link(twin, file);
  provider_->enqueue(ScriptedResponse::event_stream(testing::anthropic_tool_call(
      "toolu_window_write", "fs_write",
      json{{"path", "shared.md"}, {"content", "the approved text\n"}})));
  provider_->enqueue(testing::text_response({"The note is updated."}));
  // A page loaded anew: its first turn is sent before it has watched any,
  // and the tool call comes back at once.
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());

  auto composer = session_->find_element(".composer__input");
  ASSERT_TRUE(composer.has_value()) << composer.error();
  ASSERT_TRUE(session_->send_keys(*composer, "Update the shared note").has_value());
  auto send = session_->find_element(".composer__actions .vq-button--primary");
  ASSERT_TRUE(send.has_value()) << send.error();
  ASSERT_TRUE(session_->click(*send).has_value());

  // The card asks before anything is written.
  const auto card = session_->wait_for(
      "const card = document.querySelector('.approval-card .approval-card__title');"
      "return card && card.textContent");
  ASSERT_TRUE(card.has_value()) << "no approval card: " << card.error() << "\n"
                                << page_calls().dump();
  EXPECT_NE(card->get<std::string>().find("write a file"), std::string::npos) << card->dump();
  EXPECT_EQ(testing::read_file(file), "the old text\n");

  auto approve = session_->find_element(".approval-card .vq-button--primary");
  ASSERT_TRUE(approve.has_value()) << approve.error();
  ASSERT_TRUE(session_->click(*approve).has_value());
  const auto answered = answered_request("turn/approve");
  if (!answered) FAIL() << page_calls().dump();
  EXPECT_EQ((*answered)["state"], json("ok")) << answered->dump();

  // The model hears the write's result and answers; the file holds the new
  // text, and the card has gone.
  const auto told = request_carrying("toolu_window_write");
  if (!told) FAIL() << "the tool result did not reach the model";
  const json body = told->json();
  std::optional<json> result;
  for (const auto& message : body["messages"]) {
    for (const auto& block : message["content"]) {
      if (block.value("type", "") == "tool_result") result = block;
    }
  }
  if (!result) FAIL() << told->body;
  EXPECT_EQ((*result)["tool_use_id"], "toolu_window_write");
  EXPECT_FALSE(result->value("is_error", false)) << result->dump();
  EXPECT_NE(result->dump().find("bytesWritten"), std::string::npos) << result->dump();
  EXPECT_EQ(session_->wait_for("const md = [...document.querySelectorAll('.msg--assistant .md')]"
                               "  .find((m) => m.textContent.includes('The note is updated.'));"
                               "return md ? true : null"),
            json(true));
  EXPECT_EQ(testing::read_file(file), "the approved text\n");
  EXPECT_EQ(testing::read_file(twin), "the old text\n");
  EXPECT_EQ(run("return document.querySelector('.approval-card') === null"), true);

  ASSERT_NO_FATAL_FAILURE(keep_screen_picture("tavolen-app-approved-write.png"));
}

// The permission profile chosen in Settings › Access holds for the next
// write of the model: under ":read_only" a plain write into the vault shows
// the approval card first (declined, nothing is written); back at
// "(default)" the same kind of write runs without asking.
TEST_F(ConversationWindowTest, TheProfileChosenInSettingsDecidesWhetherAWriteAsks) {
  struct Case {
    const char* profile;  // the option's value; "" is "(default)"
    bool asks;
    const char* file;
  };
  const std::vector<Case> cases{
      {":read_only", true, "profiled-read-only.md"},
      {"", false, "profiled-default.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("profile '") + c.profile + "'");
    // Settings through the command palette: its launcher, the command, Enter.
    auto launcher = session_->find_element(".vq-launcher");
    ASSERT_TRUE(launcher.has_value()) << launcher.error();
    ASSERT_TRUE(session_->click(*launcher).has_value());
    wait_for_element("input[aria-label='Command palette search']");
    auto search = session_->find_element("input[aria-label='Command palette search']");
    ASSERT_TRUE(search.has_value()) << search.error();
    ASSERT_TRUE(session_->send_keys(*search, "Open settings").has_value());
    ASSERT_TRUE(session_
                    ->wait_for("const s = document.querySelector('.vq-palette__item.is-selected');"
                               "return s && s.textContent === 'Open settings'")
                    .has_value());
    ASSERT_TRUE(session_->send_keys(*search, "\uE007").has_value());
    ASSERT_TRUE(session_
                    ->wait_for("const b = [...document.querySelectorAll("
                               "'nav[aria-label=\"Settings sections\"] button')]"
                               ".find((e) => e.textContent.trim() === 'Access');"
                               "if (!b) return null; b.click(); return true;")
                    .has_value());
    const std::string option =
        "select[aria-label=Profile] option[value=" + json(c.profile).dump() + "]";
    wait_for_element(option);
    auto chosen = session_->find_element(option);
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
    ASSERT_TRUE(session_->click(*chosen).has_value());
    ASSERT_TRUE(eventually([&] {
      return core("config/get", {{"key", "permission_profile"}})["value"] == json(c.profile);
    })) << "the choice was not stored";
    click("[aria-label='Close settings']");

    const fs::path file = vault_ / "vault" / c.file;
    const std::string call_id = std::string("toolu_profile_") + (c.asks ? "asks" : "runs");
    const std::string answer = std::string("Finished ") + c.file;
    provider_->enqueue(ScriptedResponse::event_stream(testing::anthropic_tool_call(
        call_id, "fs_write", json{{"path", c.file}, {"content", "profiled\n"}})));
    provider_->enqueue(testing::text_response({answer}));
    auto composer = session_->find_element(".composer__input");
    ASSERT_TRUE(composer.has_value()) << composer.error();
    ASSERT_TRUE(session_->send_keys(*composer, std::string("Write ") + c.file).has_value());
    click(".composer__actions .vq-button--primary");

    if (c.asks) {
      wait_for_element(".approval-card");
      EXPECT_FALSE(fs::exists(file));
      click(".approval-card .vq-button:not(.vq-button--primary)");
    }
    EXPECT_EQ(session_->wait_for("const md = [...document.querySelectorAll('.msg--assistant .md')]"
                                 "  .find((m) => m.textContent.includes(" +
                                 quoted(answer) + "));return md ? true : null"),
              json(true));
    // Unasked, nothing held the write for an answer: it is on disk already.
    EXPECT_EQ(fs::exists(file), !c.asks);
    const auto told = request_carrying(call_id);
    if (!told) FAIL() << "the tool result did not reach the model";
    EXPECT_EQ(told->body.find("rejected by user") != std::string::npos, c.asks) << told->body;
  }
}

}  // namespace
}  // namespace tavolen::app
