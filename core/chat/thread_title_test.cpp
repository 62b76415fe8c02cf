// Naming a thread from the user's first message: the model's answer is
// cleaned, stored in the session index and announced with "thread/titled";
// the chat-root actor asks for it only while the thread is untitled and
// automatic titling is on.

#include "core/chat/thread_title.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/chat/chat_actor.h"
#include "core/credentials/credential_stores.h"
#include "core/model_client/provider_client.h"
#include "core/service/build_service.h"
#include "core/storage/session_index.h"
#include "core/testing/service_boot.h"
#include "core/turn_machinery/model_choice.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "runtime/uuid_v7.h"
#include "testing/anthropic_answers.h"
#include "testing/fake_provider_server.h"
#include "testing/fixed_env.h"
#include "testing/temp_dir.h"

namespace tavolen::core::chat {
namespace {

using jsonrpc::Value;
using tavolen::testing::ScriptedResponse;

// The fixture boots the service with this model and a test expects it in the title request, so
// titling is seen to use the configured model.
constexpr std::string_view kTitleModel = "claude-haiku-4-5-20251001";

// The rows fix the order of the steps: white space is trimmed first, then the first line is taken,
// then quotes and spaces are stripped from its ends. That is why "\n\nBudget\nmore" gives "Budget"
// and not nothing, and why an answer of quotes and spaces alone gives no title.
TEST(CleanThreadTitle, KeepsTheFirstLineWithoutQuotesAndCutsLongTitles) {
  // A hundred characters are over the limit of 80, so 80 of them remain and an ellipsis is added
  // on top of the limit. Exactly 80 characters come back unchanged, without an ellipsis.
  const std::string hundred(100, 'x');
  const struct {
    std::string answer;
    std::optional<std::string> title;
  } cases[] = {
      {"Budget Review Plan", "Budget Review Plan"},
      {"  \"Budget Review Plan\"\nThis title sums up the talk.", "Budget Review Plan"},
      {"\"Budget\"\r\nsecond line", "Budget"},
      {"\n\nBudget\nmore", "Budget"},  // white space goes before the cut
      {"\"\" \" \"  \"", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"Say \"Hi\" Twice", "Say \"Hi\" Twice"},  // inner quotes stay
      {hundred, std::string(80, 'x') + "\u2026"},
      {std::string(80, 'y'), std::string(80, 'y')},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_thread_title(c.answer), c.title) << c.answer;
}

// Runs titling inside a booted service whose model calls go to a scripted server. A test queues
// the answers first, then either calls generate_thread_title directly through generate() or sends
// a user message through the chat root with start_turn(), and reads the results from the session
// index, the event stream and the server's request log.
class ThreadTitling : public ::testing::Test {
 protected:
  void SetUp() override {
    auto booted = tavolen::testing::boot_service_against(
        runtime_.executor(), server_, temp_.path(),
        [](service::BootSettings& settings) { settings.model = std::string(kTitleModel); });
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs with the null
    // service pointers.
    ASSERT_TRUE(booted) << booted.error().to_string();
    core_ = booted->core;
    service_ = booted->service;
    // Subscribing before a test starts any work lets it read notices that were published before it
    // began to look for them.
    events_ = service_->subscribe_events();
  }

  // Runs the creation on the executor and blocks until it is done. The checks are EXPECT because
  // ASSERT cannot be used in a function that returns a value; on failure the test is marked failed
  // and gets an empty id.
  std::string new_thread(std::optional<std::string> title) {
    auto creating =
        service_->sources().threads->create_thread(std::move(title), std::nullopt, "app");
    auto created =
        runtime_.block_on(runtime::spawn(runtime_.executor(), std::move(creating)).join());
    EXPECT_TRUE(created && *created);
    return created && *created ? (*created)->thread_id.str() : std::string();
  }

  std::optional<std::string> stored_title(const std::string& thread_id) const {
    auto row = service_->stores().sessions.get(protocol::ThreadId(thread_id));
    // A failed read and a missing row both become an empty optional here, and the check below
    // reports either one. A row that exists without a title returns nothing too, but without a
    // failure.
    const auto stored = row.value_or(std::nullopt);
    EXPECT_TRUE(stored);
    return stored ? stored->title : std::nullopt;
  }

  // Goes past the checks of start_thread_title and blocks until titling has finished, so the
  // callers can look at the stored title and the notices at once, without polling.
  void generate(const std::string& thread_id, std::string user_text) {
    auto titling = generate_thread_title(
        service_, protocol::ThreadId(thread_id), std::move(user_text),
        turn_machinery::turn_model_config(*service_, protocol::ThreadId(thread_id)));
    runtime_.block_on(runtime::spawn(runtime_.executor(), std::move(titling)).join());
  }

  // The "thread/titled" notifications published so far, as their params.
  std::vector<Value> titled_notices() {
    std::vector<Value> notices;
    // Empties the receiver without waiting, and what it reads does not go into seen_. A later
    // wait_for_notice in the same test would therefore not find these notifications. A titled
    // notice without params is still counted, as a null value.
    while (auto note = events_.try_recv()) {
      if (note->method == kThreadTitledMethod) notices.push_back(note->params.value_or(Value()));
    }
    return notices;
  }

  // Waits for a notification matching `wanted`. Every notification read on
  // the way is kept, so that waiting for one event (a title) does not lose
  // another (a turn's end) that arrived before it.
  template <typename Predicate>
  std::optional<jsonrpc::JsonRpcNotification> wait_for_notice(Predicate wanted) {
    // Matches stay in seen_, so the same notification can satisfy a second wait. Predicates should
    // name a thread or turn id to tell similar events apart.
    for (const auto& note : seen_) {
      if (wanted(note)) return note;
    }
    // try_recv does not block, so the loop polls and yields between tries. After ten seconds
    // without a match the wait gives nothing and the caller's check fails instead of the test
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      auto note = events_.try_recv();
      if (!note) {
        std::this_thread::yield();
        continue;
      }
      seen_.push_back(*note);
      if (wanted(*note)) return note;
    }
    return std::nullopt;
  }

  // Reads notifications until `thread_id` is announced as titled.
  std::optional<Value> wait_for_title(const std::string& thread_id) {
    auto note = wait_for_notice([&](const jsonrpc::JsonRpcNotification& n) {
      // The method and the presence of params are tested before the lookup, so notifications of
      // other kinds are not searched for a thread id.
      return n.method == kThreadTitledMethod && n.params && (*n.params)["threadId"] == thread_id;
    });
    return note ? note->params : std::nullopt;
  }

  // Only a "completed" event counts. A turn that ends in another way makes this wait run to its
  // deadline and return false.
  bool wait_for_turn_end(const std::string& turn_id) {
    return wait_for_notice([&](const jsonrpc::JsonRpcNotification& n) {
             return n.method == "turn/event" && n.params && (*n.params)["turnId"] == turn_id &&
                    (*n.params)["event"]["kind"] == "completed";
           })
        .has_value();
  }

  std::string start_turn(const std::string& thread_id, std::string text) {
    const std::string turn_id = "turn_" + runtime::new_uuid_v7().hyphenated();
    runtime::CancellationToken token;
    // The token is registered under the turn id before the message is sent, so the turn is already
    // known when the actor picks it up. The message carries the same token.
    service_->turns()->register_token(turn_id, token);
    turns::agent_op::UserMessage message{std::move(text), turn_id, std::nullopt, std::nullopt,
                                         token};
    // This blocks for the sending alone. The turn itself goes on afterwards, and callers use
    // wait_for_turn_end with the returned id.
    runtime_.block_on(runtime::spawn(runtime_.executor(),
                                     send_to_chat_root(core_->chat(), protocol::ThreadId(thread_id),
                                                       std::move(message)))
                          .join());
    return turn_id;
  }

  // The requests that asked for a title, as their user message text.
  std::vector<std::string> title_requests() const {
    std::vector<std::string> texts;
    for (const auto& request : server_.requests()) {
      const auto body = request.json();
      // A title request is recognised by its system text. The requests of ordinary turns reach the
      // same server and are left out here.
      if (!body.contains("system") || body["system"][0]["text"] != kThreadTitleSystem) continue;
      texts.push_back(body["messages"][0]["content"][0]["text"]);
    }
    return texts;
  }

  // Members are destroyed in reverse order, so the handles to the service go before the runtime,
  // and the runtime before the server and the directory. Keep this order when adding members.
  tavolen::testing::TempDir temp_;
  tavolen::testing::FakeProviderServer server_;
  runtime::Runtime runtime_{2};
  std::shared_ptr<service::Core> core_;
  std::shared_ptr<turn_machinery::TurnMachinery> service_;
  runtime::BroadcastReceiver<jsonrpc::JsonRpcNotification> events_;
  std::vector<jsonrpc::JsonRpcNotification> seen_;
};

// The answers arrive in pieces that break inside a word or between the quotes, so the pieces must
// be joined before cleaning. In the last case 60 a's and 40 b's are cut at 80, which leaves 60
// a's, 20 b's and the ellipsis.
TEST_F(ThreadTitling, TheModelsAnswerBecomesTheStoredAndAnnouncedTitle) {
  struct Case {
    const char* name;
    std::vector<std::string> deltas;
    std::optional<std::string> title;
  };
  const std::vector<Case> cases{
      {"quoted, with a line of explanation",
       {"\"Quarterly Bud", "get Review\"\nI chose this because"},
       "Quarterly Budget Review"},
      {"only quotes and spaces", {"\" \"", " \"  "}, std::nullopt},
      {"a hundred characters",
       {std::string(60, 'a'), std::string(40, 'b')},
       std::string(60, 'a') + std::string(20, 'b') + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new thread for each case keeps a title stored by an earlier case from being taken for this
    // one's.
    const auto thread_id = new_thread(std::nullopt);
    server_.enqueue(
        ScriptedResponse::event_stream(tavolen::testing::anthropic_text_answer(c.deltas)));
    generate(thread_id, "How is the budget looking?");
    EXPECT_EQ(stored_title(thread_id), c.title);
    // Reading empties the receiver, so the next case sees only its own notices.
    const auto notices = titled_notices();
    if (c.title) {
      EXPECT_EQ(notices, (std::vector<Value>{Value{{"threadId", thread_id}, {"title", *c.title}}}));
    } else {
      EXPECT_TRUE(notices.empty());
    }
  }
}

TEST_F(ThreadTitling, TheModelReadsTheFirst600CharactersUnderTheTitleInstructions) {
  const auto thread_id = new_thread(std::nullopt);
  std::string message;
  // A repeating alphabet shows a cut at the wrong place, which a run of one letter would hide as
  // long as the length was right. The 600th letter has i = 599, and 599 % 26 is 1, so the expected
  // text ends in "b" before the ellipsis. The "User: " prefix does not count towards the 600.
  for (int i = 0; i < 1000; ++i) message += static_cast<char>('a' + i % 26);
  server_.enqueue(
      ScriptedResponse::event_stream(tavolen::testing::anthropic_text_answer({"Alphabet Soup"})));
  generate(thread_id, message);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto body = requests[0].json();
  EXPECT_EQ(body["model"], kTitleModel);
  EXPECT_EQ(body["system"][0]["text"], kThreadTitleSystem);
  EXPECT_FALSE(body.contains("tools"));
  EXPECT_EQ(
      body["messages"],
      (Value{{{"role", "user"},
              {"content",
               {{{"type", "text"}, {"text", "User: " + message.substr(0, 600) + "\u2026"}}}}}}));
  EXPECT_EQ(stored_title(thread_id), "Alphabet Soup");
}

// The call must return normally although the provider answers with an error status: no title is
// stored and no notice is published.
TEST_F(ThreadTitling, AFailedModelCallLeavesTheThreadUntitled) {
  const auto thread_id = new_thread(std::nullopt);
  server_.enqueue(ScriptedResponse::with_body(529, R"({"error":{"message":"overloaded"}})"));
  generate(thread_id, "hello");
  EXPECT_EQ(stored_title(thread_id), std::nullopt);
  EXPECT_TRUE(titled_notices().empty());
}

TEST_F(ThreadTitling, TheChatRootAsksOnlyForUntitledThreadsWhileTheSwitchIsOn) {
  // Switched off (as the boot leaves it): the turn runs, no title is asked for.
  EXPECT_FALSE(core_->auto_titling->on());
  const auto quiet = new_thread(std::nullopt);
  server_.enqueue(ScriptedResponse::event_stream(tavolen::testing::anthropic_text_answer({"Hi."})));
  // Waiting for the turn to end before queueing the next answer keeps a scripted answer from going
  // to another turn's request.
  ASSERT_TRUE(wait_for_turn_end(start_turn(quiet, "first words while off")));

  // Switched on: a titled thread keeps its title ...
  core_->auto_titling->switch_on(true);
  const auto named = new_thread("Named Already");
  server_.enqueue(ScriptedResponse::event_stream(tavolen::testing::anthropic_text_answer({"Hi."})));
  ASSERT_TRUE(wait_for_turn_end(start_turn(named, "first words of a named thread")));

  // ... and an untitled one is named beside its turn. Both requests get the
  // same answer, whichever arrives first.
  const auto untitled = new_thread(std::nullopt);
  for (int i = 0; i < 2; ++i) {
    server_.enqueue(
        ScriptedResponse::event_stream(tavolen::testing::anthropic_text_answer({"Garden Plans"})));
  }
  const auto turn = start_turn(untitled, "what shall we plant in the garden");
  const auto announced = wait_for_title(untitled);
  EXPECT_EQ(announced, std::optional(Value{{"threadId", untitled}, {"title", "Garden Plans"}}));
  ASSERT_TRUE(wait_for_turn_end(turn));
  // Read without polling, so the test relies on the title being stored by the time it is
  // announced.
  EXPECT_EQ(stored_title(untitled), "Garden Plans");
  EXPECT_EQ(stored_title(named), "Named Already");
  EXPECT_EQ(stored_title(quiet), std::nullopt);
  EXPECT_EQ(title_requests(),
            (std::vector<std::string>{"User: what shall we plant in the garden"}));
  // One request for the quiet thread, one for the named thread, and two for the untitled one, its
  // turn and its title, make four.
  EXPECT_EQ(server_.requests().size(), 4u);
}

}  // namespace
}  // namespace tavolen::core::chat
