// One turn of an agent, run in-process: the transcript it writes, the
// events it publishes, its result, and what reaches the model. The first
// fixture plays a scripted task loop so that every event kind can be placed
// exactly; the second runs the real loop against the fake provider server.

#include "core/turn_machinery/agent_turn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/chat/chat_actor.h"
#include "core/mcp/mcp_startup.h"
#include "core/model_client/provider_client.h"
#include "core/service/build_service.h"
#include "core/testing/service_boot.h"
#include "core/turns/turn_loop.h"
#include "core/vault/vault.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "runtime/uuid_v7.h"
#include "testing/anthropic_answers.h"
#include "testing/fake_provider_server.h"
#include "testing/fixed_env.h"
#include "testing/mcp_servers.h"
#include "testing/temp_dir.h"

namespace tavolen::core::turn_machinery {
namespace {

using Item = rollout::RolloutItem;
using protocol::TurnEvent;
using turns::agent_op::AgentMessage;

// What a scripted loop was handed, and the events it plays back.
struct AgentLoopScript {
  // The loop runs on the runtime's threads and the tests on their own. Tests touch the fields
  // without the lock only before a turn starts or after run() has joined it.
  std::mutex mutex;
  std::vector<TurnEvent> events;
  std::vector<turns::TurnRequest> requests;  // senders dropped
};

runtime::Awaitable<void> play_agent_script(std::shared_ptr<AgentLoopScript> script,
                                           turns::TurnRequest request) {
  // Taken out before the request is stored, so the sender ends with this coroutine instead of
  // living on in requests.
  auto events = std::move(request.events);
  std::vector<TurnEvent> playing;
  {
    // The events are copied, not moved, so one script can serve several turns. The lock is
    // released before the first co_await, since a suspended coroutine may resume on another
    // thread, and a std::mutex must be unlocked by the thread that locked it.
    std::lock_guard hold(script->mutex);
    playing = script->events;
    script->requests.push_back(std::move(request));
  }
  for (auto& event : playing) {
    auto sending = events.send(std::move(event));
    (void)co_await std::move(sending);
  }
}

class AgentTurnService : public ::testing::Test {
 protected:
  // Boots a whole service against the fake provider and subscribes to its events before any turn
  // runs, so no turn event can be published ahead of the receiver. Each test starts with one new
  // thread.
  void SetUp() override {
    auto booted =
        tavolen::testing::boot_service_against(runtime_.executor(), server_, temp_.path());
    ASSERT_TRUE(booted) << booted.error().to_string();
    core_ = booted->core;
    service_ = booted->service;
    events_ = service_->subscribe_events();
    thread_id_ = new_thread();
  }

  // There are two layers to check: whether the task itself finished, and whether the thread was
  // created. If either fails, the test is marked failed and the id is empty.
  std::string new_thread() {
    auto creating = service_->sources().threads->create_thread(std::nullopt, std::nullopt, "app");
    auto created =
        runtime_.block_on(runtime::spawn(runtime_.executor(), std::move(creating)).join());
    EXPECT_TRUE(created && *created);
    return created && *created ? (*created)->thread_id.str() : "";
  }

  // Replaces the service's turn registry, so later turns play these events instead of calling a
  // model. The callback holds the script by shared pointer, not through the fixture. Calling this
  // again changes the events for the turns that follow.
  void use_script(std::vector<TurnEvent> events) {
    script_->events = std::move(events);
    auto script = script_;
    service_->with_turns(
        std::make_shared<turns::TurnRegistry>([script](turns::TurnRequest request) {
          return play_agent_script(script, std::move(request));
        }));
  }

  // Blocks until the turn has ended, so callers may look at the script, the transcript and the
  // events right away. The token passed in is never canceled; a cancel in these tests is a
  // scripted event.
  std::expected<AgentTurnResult, Error> run(
      std::string agent_id, std::optional<std::string> user,
      const std::vector<AgentMessage>& messages = {}, const AgentLookup& lookup = no_agent_entry,
      const std::optional<std::string>& thread = std::nullopt) {
    auto turn = run_agent_turn(service_, protocol::ThreadId(thread.value_or(thread_id_)),
                               protocol::AgentId(std::move(agent_id)), runtime::CancellationToken(),
                               std::move(user), messages, lookup);
    auto joined = runtime_.block_on(runtime::spawn(runtime_.executor(), std::move(turn)).join());
    EXPECT_TRUE(joined);
    // The outer result tells whether the task ran to its end, the inner one is the turn's own; a
    // failed task is turned into an error of the same type.
    return joined ? std::move(*joined) : std::unexpected(Error::internal("the turn task failed"));
  }

  // The thread's transcript items, once whatever was accepted is written.
  std::vector<Item> transcript() {
    const protocol::ThreadId thread(thread_id_);
    // The lambda captures nothing and takes the service and the id as parameters. A coroutine
    // copies its parameters into its frame, but captures would live in the lambda object, which is
    // gone before the coroutine runs.
    auto flushing = [](std::shared_ptr<TurnMachinery> service,
                       protocol::ThreadId id) -> runtime::Awaitable<std::vector<Item>> {
      auto resuming = service->sources().threads->resume(id);
      auto opened = co_await std::move(resuming);
      // The flush is skipped when the thread cannot be resumed, but the read is still tried. A
      // failed read gives an empty list, just as a thread without items does.
      if (opened) {
        auto flush = opened->recorder.flush();
        (void)co_await std::move(flush);
      }
      auto reading = service->sources().threads->read_thread(id);
      auto read = co_await std::move(reading);
      co_return read ? read->items : std::vector<Item>{};
    }(service_, thread);
    auto items = runtime_.block_on(runtime::spawn(runtime_.executor(), std::move(flushing)).join());
    return items ? *items : std::vector<Item>{};
  }

  // The "turn/event" kinds published so far, in order.
  std::vector<nlohmann::json> published() {
    // Takes the notifications out of the receiver, so an event is returned once and the next call
    // sees only newer ones. Notifications with other methods are dropped on the way.
    std::vector<nlohmann::json> events;
    while (auto note = events_.try_recv()) {
      if (note->method == "turn/event") events.push_back(note->params.value_or(nullptr));
    }
    return events;
  }

  // Members are destroyed in reverse order, so the receiver, the service and the core go first,
  // while the runtime, the provider server and the directory they were booted with still exist.
  tavolen::testing::TempDir temp_;
  tavolen::testing::FakeProviderServer server_;
  runtime::Runtime runtime_{2};
  std::shared_ptr<service::Core> core_;
  std::shared_ptr<TurnMachinery> service_;
  runtime::BroadcastReceiver<jsonrpc::JsonRpcNotification> events_;
  std::string thread_id_;
  std::shared_ptr<AgentLoopScript> script_ = std::make_shared<AgentLoopScript>();
};

// The call id doubles as the path argument, which makes the recorded calls tell apart.
TurnEvent::ToolUseRequested agent_tool_use(const std::string& id) {
  return {{"i1", id, protocol::AgentId("agent:sub"), "fs_read", nlohmann::json{{"path", id}}}};
}

TurnEvent::ToolResult agent_tool_result(const std::string& id, std::string content) {
  return {"i1", id, "fs_read", std::move(content), false};
}

TEST_F(AgentTurnService, EventsBecomeTranscriptItemsAtTheirBoundariesAndArePublished) {
  // "é" is two bytes: placed at 16383..16384 it straddles the cut.
  const std::string straddling = std::string(16383, 'y') + "\u00e9" + std::string(100, 'z');
  // Deltas of one kind are gathered and written when a tool call arrives: "a" and "b" become one
  // reasoning item, "Hel" and "lo" one message. The call t2 has no new text before it, so no empty
  // message appears. " done" is written at the end of the turn.
  use_script({
      TurnEvent::Started{},
      TurnEvent::ModelRequest{nlohmann::json{{"model", "m"}}},
      TurnEvent::ItemStarted{"i1"},
      TurnEvent::ReasoningDelta{"i1", "a"},
      TurnEvent::ReasoningDelta{"i1", "b"},
      TurnEvent::OutputTextDelta{"i1", "Hel"},
      TurnEvent::OutputTextDelta{"i1", "lo"},
      agent_tool_use("t1"),
      agent_tool_result("t1", std::string(20000, 'x')),
      agent_tool_use("t2"),  // nothing new streamed since the first call
      agent_tool_result("t2", std::string(16384, 'w')),
      agent_tool_use("t3"),
      agent_tool_result("t3", straddling),
      TurnEvent::OutputTextDelta{"i1", " done"},
      TurnEvent::ItemCompleted{"i1"},
      TurnEvent::Completed{{}, true},
  });
  const auto result = run("agent:sub", "Read the files");
  ASSERT_TRUE(result) << result.error().to_string();
  // The result joins the text across tool calls, whereas the transcript splits it. The last true
  // is the token cap flag, taken from the Completed event.
  EXPECT_EQ(*result, (AgentTurnResult{"Hello done", std::nullopt, false, true}));

  // Tool results are cut to at most 16384 bytes: 20000 leaves 3616 out, and exactly 16384 stays
  // whole. The third has 16383 + 2 + 100 = 16485 bytes; a cut at 16384 would split the "é", so it
  // moves back to 16383 and leaves out 102.
  const std::vector<Item> expected{
      Item::UserMessage{"Read the files"},
      Item::ModelRequest{nlohmann::json{{"model", "m"}}},
      Item::Reasoning{"ab"},
      Item::AssistantMessage{"Hello"},
      Item::ToolCall{"t1", "fs_read", nlohmann::json{{"path", "t1"}}},
      Item::ToolResult{"t1", std::string(16384, 'x') + "\n\u2026 [truncated 3616 bytes]", false},
      Item::ToolCall{"t2", "fs_read", nlohmann::json{{"path", "t2"}}},
      Item::ToolResult{"t2", std::string(16384, 'w'), false},
      Item::ToolCall{"t3", "fs_read", nlohmann::json{{"path", "t3"}}},
      Item::ToolResult{"t3", std::string(16383, 'y') + "\n\u2026 [truncated 102 bytes]", false},
      Item::AssistantMessage{" done"},
  };
  EXPECT_EQ(transcript(), expected);

  const auto events = published();
  std::vector<std::string> kinds;
  for (const auto& params : events) {
    EXPECT_EQ(params["threadId"], thread_id_);
    EXPECT_EQ(params["agentId"], "agent:sub");
    EXPECT_TRUE(params["turnId"].get<std::string>().starts_with("turn_"));
    EXPECT_EQ(params["turnId"], events.front()["turnId"]);
    kinds.push_back(params["event"]["kind"]);
  }
  // Fifteen of the sixteen scripted events are published: the model request goes to the transcript
  // only.
  EXPECT_EQ(kinds, (std::vector<std::string>{"started", "itemStarted", "reasoningDelta",
                                             "reasoningDelta", "outputTextDelta", "outputTextDelta",
                                             "toolUseRequested", "toolResult", "toolUseRequested",
                                             "toolResult", "toolUseRequested", "toolResult",
                                             "outputTextDelta", "itemCompleted", "completed"}));
  ASSERT_EQ(kinds.size(), events.size());
  // Index 7 is the result of t1. The cut applies to the transcript, not to the published event.
  EXPECT_EQ(events[7]["event"]["content"].get<std::string>().size(), 20000u);  // shown whole
}

// The loop completes a failed turn after its error; the text streamed since
// the last tool call stays unwritten either way.
TEST_F(AgentTurnService, AnErrorIsTheResultAndTextAfterTheLastToolCallStaysUnwritten) {
  // The two endings must give the same result and transcript; they differ only in the event
  // published last.
  struct Case {
    const char* name;
    std::vector<TurnEvent> ending;
    nlohmann::json last_event;
  };
  const nlohmann::json error{{"kind", "error"}, {"message", "provider returned 529"}};
  const std::vector<Case> cases{
      {"the loop stops at the error", {TurnEvent::Error{"provider returned 529"}}, error},
      {"the loop completes after the error",
       {TurnEvent::Error{"provider returned 529"}, TurnEvent::Completed{}},
       nlohmann::json{{"kind", "completed"},
                      {"usage",
                       {{"inputTokens", 0},
                        {"outputTokens", 0},
                        {"cacheCreationInputTokens", 0},
                        {"cacheReadInputTokens", 0}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new thread for each case, so its transcript starts empty and can be compared as a whole.
    thread_id_ = new_thread();
    std::vector<TurnEvent> events{
        TurnEvent::Started{},
        TurnEvent::OutputTextDelta{"i1", "partial"},
        agent_tool_use("t1"),
        agent_tool_result("t1", "ok"),
        TurnEvent::OutputTextDelta{"i1", " after"},
    };
    events.insert(events.end(), c.ending.begin(), c.ending.end());
    use_script(std::move(events));
    const auto result = run("agent:sub", "go");
    ASSERT_TRUE(result);
    // " after" is part of the result although the transcript below ends with the tool result.
    EXPECT_EQ(*result, (AgentTurnResult{"partial after", "provider returned 529", false, false}));
    EXPECT_EQ(transcript(),
              (std::vector<Item>{Item::UserMessage{"go"}, Item::AssistantMessage{"partial"},
                                 Item::ToolCall{"t1", "fs_read", {{"path", "t1"}}},
                                 Item::ToolResult{"t1", "ok", false}}));
    const auto published_events = published();
    ASSERT_FALSE(published_events.empty());
    // An error does not stop publishing: a Completed that follows it still goes out. Its JSON
    // carries just the usage when the cap flag is false.
    EXPECT_EQ(published_events.back()["event"], c.last_event);
  }
}

TEST_F(AgentTurnService, ACancelIsReportedAndWhatStreamedIsKept) {
  use_script({TurnEvent::Started{}, TurnEvent::ReasoningDelta{"i1", "hm"},
              TurnEvent::OutputTextDelta{"i1", "half"}, TurnEvent::Canceled{}});
  const auto result = run("agent:sub", "stop soon");
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (AgentTurnResult{"half", std::nullopt, true, false}));
  // Unlike an error, a cancel writes the text still pending, so both the reasoning and the half
  // message are there.
  EXPECT_EQ(transcript(), (std::vector<Item>{Item::UserMessage{"stop soon"}, Item::Reasoning{"hm"},
                                             Item::AssistantMessage{"half"}}));
}

TEST_F(AgentTurnService, RootAgentEventsAreRecordedButNotPublished) {
  use_script(
      {TurnEvent::Started{}, TurnEvent::OutputTextDelta{"i1", "quiet"}, TurnEvent::Completed{}});
  // A root agent is named either "agent:root" or with its thread id appended; both forms must stay
  // silent.
  for (const auto& agent : std::vector<std::string>{"agent:root", "agent:root:" + thread_id_}) {
    SCOPED_TRACE(agent);
    ASSERT_TRUE(run(agent, "hello"));
    EXPECT_TRUE(published().empty());
    // Both rounds write to the same thread, so only the last item is compared.
    EXPECT_EQ(transcript().back(), Item(Item::AssistantMessage{"quiet"}));
  }
  ASSERT_TRUE(run("agent:rooted", "hello"));  // a name that only starts alike
  // All three scripted events arrive, and nothing is left over from the root turns, which
  // published nothing.
  EXPECT_EQ(published().size(), 3u);
}

TEST_F(AgentTurnService, TheInputJoinsTheUserTextAndTheMessagesButOnlyTheTextIsRecorded) {
  use_script({TurnEvent::Completed{}});
  const std::vector<AgentMessage> two{{.from = "agent:a", .body = "first done"},
                                      {.from = "agent:b", .body = "second failed"}};
  const std::string rendered =
      "Messages delivered to you from other agents since your last turn:\n"
      "- from agent:a: first done\n- from agent:b: second failed";
  // input is what the model must receive, recorded what the transcript must hold. They part ways
  // as soon as messages are present: with messages only, nothing is recorded at all.
  struct Case {
    const char* name;
    std::optional<std::string> user;
    std::vector<AgentMessage> messages;
    std::string input;
    std::vector<Item> recorded;
  };
  const std::vector<Case> cases{
      {"text and messages",
       "Do the task",
       two,
       "Do the task\n\n" + rendered,
       {Item::UserMessage{"Do the task"}}},
      {"messages only", std::nullopt, two, rendered, {}},
      {"text only", "Just this", {}, "Just this", {Item::UserMessage{"Just this"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    thread_id_ = new_thread();
    // Cleared so that the one request counted below belongs to this case.
    script_->requests.clear();
    ASSERT_TRUE(run("agent:sub", c.user, c.messages));
    ASSERT_EQ(script_->requests.size(), 1u);
    // The input is the last block of the last message; anything the prompt builder adds comes
    // before it.
    const auto& last = script_->requests[0].prompt.conversation.back();
    const auto* text = std::get_if<model_client::block::Text>(&last.content.back().value);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, c.input);
    EXPECT_EQ(transcript(), c.recorded);
  }
  // Nothing to say: no loop, no record, an empty result.
  thread_id_ = new_thread();
  script_->requests.clear();
  // With neither text nor messages the prompt hook returns nothing, so the scripted loop is never
  // started.
  const auto idle = run("agent:sub", std::nullopt, {});
  ASSERT_TRUE(idle);
  EXPECT_EQ(*idle, AgentTurnResult{});
  EXPECT_TRUE(script_->requests.empty());
  EXPECT_TRUE(transcript().empty());
}

TEST_F(AgentTurnService, TheRegistryEntryGivesTheFlavorAndTheTokenCap) {
  use_script({TurnEvent::Completed{}});
  const auto& vault_root = service_->sources().vault_root;
  if (!vault_root) FAIL() << "the service has no vault";
  const auto flavors = *vault_root / vault::kLayoutDirName / "flavors" / "tester";
  std::filesystem::create_directories(flavors);
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the turn reads it.
  std::ofstream(flavors / "FLAVOR.md") << "---\nname: Tester\ndescription: t\n---\nYou test.\n";
  // The role travels as a text block of its own in the last message, recognized by its opening
  // tag.
  const auto role_of = [](const turns::TurnRequest& request) {
    for (const auto& block : request.prompt.conversation.back().content) {
      const auto* text = std::get_if<model_client::block::Text>(&block.value);
      if (text && text->text.starts_with("<external_agent_role>")) return text->text;
    }
    return std::string("(none)");
  };
  // The lookup is a plain lambda that knows one agent. The run after it uses the default lookup
  // for the same agent and must get neither role nor cap, which shows that both come from the
  // entry.
  ASSERT_TRUE(
      run("agent:sub", "check", {}, [](const protocol::AgentId& id) -> std::optional<AgentEntry> {
        if (id == protocol::AgentId("agent:sub")) return AgentEntry{"tester", 5000};
        return std::nullopt;
      }));
  ASSERT_TRUE(run("agent:sub", "check"));
  ASSERT_EQ(script_->requests.size(), 2u);
  EXPECT_EQ(script_->requests[0].spec.token_cap, 5000u);
  EXPECT_EQ(role_of(script_->requests[0]),
            "<external_agent_role>\nyour role for this task:\nYou test.\n</external_agent_role>");
  EXPECT_EQ(script_->requests[1].spec.token_cap, std::nullopt);
  EXPECT_EQ(role_of(script_->requests[1]), "(none)");
}

TEST_F(AgentTurnService, AThreadThatCannotBeReopenedFailsTheTurnBeforeTheLoop) {
  use_script({TurnEvent::Completed{}});
  // No thread was created under this id, so reopening it fails.
  const std::string unknown = "0190b4c2-7d3e-7a55-9a1b-3c4d5e6f7a8b";
  const auto result = run("agent:sub", "hello", {}, no_agent_entry, unknown);
  ASSERT_FALSE(result);
  // The script was ready to play, so an empty list shows the turn failed before it reached the
  // loop.
  EXPECT_TRUE(script_->requests.empty());
  EXPECT_TRUE(published().empty());
}

// The real task loop against the fake provider, with a fake MCP server
// connected: the model is offered the server's tools beside the built-in
// ones, for agent turns and for the chat-root actor's turns alike.
class AgentTurnWithProvider : public AgentTurnService {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp only returns from that function. Without this wrapper the
    // code below would go on with a service that was never set.
    ASSERT_NO_FATAL_FAILURE(AgentTurnService::SetUp());
    const auto missing = tavolen::testing::missing_mcp_servers();
    if (!missing.empty()) GTEST_FAIL() << missing;
    const auto launch = tavolen::testing::fake_mcp_server("normal");
    // The name "fake" becomes the prefix of the server's tools, as in "fake__plain". The
    // connection is awaited here, so the tools are known before a test starts its turn.
    auto connecting = mcp::connect_mcp_server(
        service_->sources().mcp, mcp::McpConnectAttempt{"fake", {launch.program, launch.args, {}}});
    auto connected =
        runtime_.block_on(runtime::spawn(runtime_.executor(), std::move(connecting)).join());
    ASSERT_TRUE(connected && *connected);
  }

  // Reads the tool names from the request body as sent to the provider; a body without "tools"
  // gives an empty list.
  static std::vector<std::string> offered_tools(const std::string& body) {
    std::vector<std::string> names;
    for (const auto& tool : nlohmann::json::parse(body).value("tools", nlohmann::json::array())) {
      names.push_back(tool["name"]);
    }
    return names;
  }
};

TEST_F(AgentTurnWithProvider, AnAgentTurnStreamsRecordsAndOffersTheMcpTools) {
  // The answer is streamed in two pieces that must come back joined, both in the result and as one
  // transcript item.
  server_.enqueue(tavolen::testing::text_response({"All ", "done."}));
  const auto result = run("agent:sub", "Summarise", {{.from = "agent:a", .body = "notes ready"}});
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->text, "All done.");
  EXPECT_EQ(result->error, std::nullopt);
  const auto requests = server_.requests();
  // A text answer without tool calls ends the loop, so a single request is made.
  ASSERT_EQ(requests.size(), 1u);
  const auto names = offered_tools(requests[0].body);
  EXPECT_NE(std::find(names.begin(), names.end(), "fake__plain"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "fs_read"), names.end());
  // The search runs over raw JSON, where a line break is written as a backslash and an n, hence
  // the doubled backslashes.
  EXPECT_NE(requests[0].body.find("Summarise\\n\\nMessages delivered to you from other agents "
                                  "since your last turn:\\n- from agent:a: notes ready"),
            std::string::npos);
  const auto items = transcript();
  // Guards the indexing below. The real loop also reports its model request, which is recorded
  // right after the user message.
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items[0], Item(Item::UserMessage{"Summarise"}));
  EXPECT_TRUE(std::holds_alternative<Item::ModelRequest>(items[1].value));
  EXPECT_EQ(items.back(), Item(Item::AssistantMessage{"All done."}));
}

TEST_F(AgentTurnWithProvider, AChatRootTurnOffersTheMcpToolsToo) {
  server_.enqueue(tavolen::testing::text_response({"hi"}));
  // The test picks the turn id itself, so it can recognize the turn's events later. The same id
  // and token are registered with the service and carried in the message.
  const std::string turn_id = "turn_" + runtime::new_uuid_v7().hyphenated();
  runtime::CancellationToken token;
  service_->turns()->register_token(turn_id, token);
  turns::agent_op::UserMessage message{"hello", turn_id, std::nullopt, std::nullopt, token};
  runtime_.block_on(
      runtime::spawn(runtime_.executor(),
                     chat::send_to_chat_root(core_->chat(), protocol::ThreadId(thread_id_),
                                             std::move(message)))
          .join());
  // Joining the send does not wait for the turn, so the test polls for its completed event. The
  // ten second limit turns a turn that never ends into a failed assertion instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool completed = false;
  while (!completed && std::chrono::steady_clock::now() < deadline) {
    // published() empties the receiver, so each pass sees only new events, and the flag must
    // remember a match from an earlier one.
    for (const auto& params : published()) {
      if (params["turnId"] == turn_id && params["event"]["kind"] == "completed") completed = true;
    }
    std::this_thread::yield();
  }
  ASSERT_TRUE(completed);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto names = offered_tools(requests[0].body);
  EXPECT_NE(std::find(names.begin(), names.end(), "fake__read_file"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "fs_write"), names.end());
}

}  // namespace
}  // namespace tavolen::core::turn_machinery
