#include "core/task_loop/regular_task.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "core/model_client/anthropic/anthropic_request.h"
#include "core/task_loop/tool_results.h"
#include "core/testing/db_fixture.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/fake_provider_server.h"
#include "testing/temp_dir.h"

namespace tavolen::core::task_loop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using model_client::Role;
using nlohmann::json;
using testing::FakeProviderServer;
using testing::ScriptedResponse;
using testing::sse_event;
namespace block = model_client::block;
using te = protocol::TurnEvent;
using protocol::TurnEvent;

// --- The Anthropic stream of a scripted answer ---

std::string message_start(std::uint64_t input_tokens) {
  return sse_event(
      "message_start",
      {{"type", "message_start"},
       {"message",
        {{"id", "msg"}, {"usage", {{"input_tokens", input_tokens}, {"output_tokens", 1}}}}}});
}

std::string text_block(int index, const std::vector<std::string>& deltas) {
  std::string out =
      sse_event("content_block_start",
                {{"index", index}, {"content_block", {{"type", "text"}, {"text", ""}}}});
  for (const auto& delta : deltas) {
    out += sse_event("content_block_delta",
                     {{"index", index}, {"delta", {{"type", "text_delta"}, {"text", delta}}}});
  }
  return out + sse_event("content_block_stop", {{"index", index}});
}

std::string tool_block(int index, const std::string& id, const std::string& name,
                       const json& input) {
  return sse_event(
             "content_block_start",
             {{"index", index},
              {"content_block",
               {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", json::object()}}}}) +
         sse_event("content_block_delta",
                   {{"index", index},
                    {"delta", {{"type", "input_json_delta"}, {"partial_json", input.dump()}}}}) +
         sse_event("content_block_stop", {{"index", index}});
}

std::string message_end(const std::string& stop_reason, std::uint64_t output_tokens) {
  return sse_event("message_delta", {{"delta", {{"stop_reason", stop_reason}}},
                                     {"usage", {{"output_tokens", output_tokens}}}}) +
         sse_event("message_stop", {{"type", "message_stop"}});
}

ScriptedResponse text_answer(const std::vector<std::string>& deltas, std::uint64_t input = 10,
                             std::uint64_t output = 5) {
  return ScriptedResponse::event_stream(
      {message_start(input) + text_block(0, deltas) + message_end("end_turn", output)});
}

struct Call {
  std::string id;
  std::string name;
  json input;
};

ScriptedResponse tool_answer(const std::vector<Call>& calls, const std::string& text = "") {
  std::string body = message_start(20);
  int index = 0;
  if (!text.empty()) body += text_block(index++, {text});
  for (const auto& call : calls) body += tool_block(index++, call.id, call.name, call.input);
  return ScriptedResponse::event_stream({body + message_end("tool_use", 7)});
}

// --- Tools the tests offer ---

// Answers with what it was given and records every call, in order.
class RecordingTool final : public tools::ToolHandler {
 public:
  struct Log {
    std::mutex mutex;
    std::vector<std::pair<std::string, json>> calls;
  };
  RecordingTool(std::string name, tools::ToolEffect effect, std::shared_ptr<Log> log)
      : name_(std::move(name)), effect_(effect), log_(std::move(log)) {}
  tools::ToolEffect effect() const override { return effect_; }
  tools::ToolResult call(const json& args) const override {
    std::lock_guard hold(log_->mutex);
    log_->calls.emplace_back(name_, args);
    if (args.contains("fail")) return std::unexpected(std::string("it broke"));
    if (args.contains("image")) {
      return json{{"text", "shot"}, {"_image", {{"media_type", "image/png"}, {"data", "iVBO"}}}};
    }
    return json{{"tool", name_}, {"args", args}};
  }
  // A network call that never answers: only the stop ends it.
  runtime::OneshotReceiver<tools::ToolResult> begin_egress(
      const json& args, tools::EgressGate, const runtime::Executor&) const override {
    auto [sender, receiver] = runtime::oneshot<tools::ToolResult>(runtime::Executor{});
    std::lock_guard hold(log_->mutex);
    log_->calls.emplace_back(name_, args);
    held_.push_back(std::move(sender));
    return std::move(receiver);
  }

 private:
  std::string name_;
  tools::ToolEffect effect_;
  std::shared_ptr<Log> log_;
  mutable std::vector<runtime::OneshotSender<tools::ToolResult>> held_;
};

// Records what the turn reports about its agent's current tool.
class RecordingActivity final : public AgentActivity {
 public:
  void set_current_tool(const protocol::AgentId& agent,
                        std::optional<std::string_view> tool) override {
    notes.push_back(agent.str() + " " + (tool ? std::string(*tool) : "-"));
  }
  void emit_tool_started(const protocol::AgentId&, std::string_view id, std::string_view name,
                         const json&) override {
    notes.push_back("started " + std::string(name) + " " + std::string(id));
  }
  void emit_tool_finished(const protocol::AgentId&, std::string_view id, std::string_view name,
                          std::string_view, bool is_error) override {
    notes.push_back("finished " + std::string(name) + " " + std::string(id) +
                    (is_error ? " error" : ""));
  }
  std::vector<std::string> notes;
};

std::string kind_of(const TurnEvent& event) {
  static const char* names[] = {"ModelRequest",     "Started",           "ItemStarted",
                                "OutputTextDelta",  "ReasoningDelta",    "ItemCompleted",
                                "ToolUseRequested", "ApprovalRequested", "ToolResult",
                                "Completed",        "Canceled",          "Error"};
  return names[event.value.index()];
}

std::vector<std::string> kinds(const std::vector<TurnEvent>& events) {
  std::vector<std::string> out;
  out.reserve(events.size());
  for (const auto& event : events) out.push_back(kind_of(event));
  return out;
}

template <class Event>
std::vector<Event> all_of(const std::vector<TurnEvent>& events) {
  std::vector<Event> out;
  for (const auto& event : events) {
    if (const auto* found = std::get_if<Event>(&event.value)) out.push_back(*found);
  }
  return out;
}

runtime::Awaitable<std::vector<TurnEvent>> collect(runtime::Receiver<TurnEvent> receiver,
                                                   std::function<void(const TurnEvent&)> on_event) {
  std::vector<TurnEvent> events;
  for (;;) {
    auto next = co_await receiver.recv();
    if (!next) break;
    if (on_event) on_event(*next);
    events.push_back(std::move(*next));
  }
  co_return events;
}

class RegularTaskTest : public storage::testing_support::FreshDbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshDbTest::SetUp());
    auto key = std::make_shared<credentials::CredentialStore>(
        "anthropic_api_key", "sk-ant-test", false, [] { return "/nonexistent/credentials.json"; });
    auto none = [](std::string name) {
      return std::make_shared<credentials::CredentialStore>(
          std::move(name), "", false, [] { return "/nonexistent/credentials.json"; });
    };
    auto openai = none("openai_api_key");
    auto gemini = none("gemini_api_key");
    provider_ = std::make_shared<model_client::ProviderClient>(
        credentials::CredentialStores({key, openai, gemini}),
        model_client::ProviderTable::at(server_.base_url()), std::make_shared<http::HttpClient>());
    queue_ = std::make_shared<approval_queue::ApprovalQueue>(*db_);
    use_pipeline(safety::ApprovalPolicy::OnRequest, nullptr);
  }

  void use_pipeline(safety::ApprovalPolicy policy,
                    std::shared_ptr<workspace::WorkspaceRegistry> workspaces) {
    auto dispatcher = std::make_shared<tools::ToolDispatcher>(
        *db_, safety::PermissionProfile{"test", safety::sandbox::ReadOnly{},
                                        safety::EgressPosture::Gated, policy});
    dispatcher->with_config(config::Config(*db_));
    for (const char* name : {"probe", "second"}) {
      dispatcher->register_handler(
          name, std::make_unique<RecordingTool>(name, tools::ToolEffect::Read, log_));
    }
    for (const char* name : {"writer", "fs_write"}) {
      dispatcher->register_handler(
          name, std::make_unique<RecordingTool>(name, tools::ToolEffect::Write, log_));
    }
    dispatcher->register_handler(
        "fetch", std::make_unique<RecordingTool>("fetch", tools::ToolEffect::Egress, log_));
    tool_pipeline::PipelineParts parts;
    parts.tools = dispatcher;
    parts.config = config::Config(*db_);
    parts.workspaces = std::move(workspaces);
    pipeline_ = std::make_shared<tool_pipeline::ToolPipeline>(std::move(parts));
  }

  RegularTaskRequest request() {
    RegularTaskRequest request;
    request.spec.turn_id = protocol::TurnId("turn-1");
    request.spec.agent_id = protocol::AgentId("agent:root");
    request.prompt.conversation = {model_client::Message{Role::User, {block::Text{"Hello"}}}};
    request.prompt.system_prompt = "Be brief.";
    request.prompt.model_settings = {"claude-opus-4-8", std::nullopt, std::nullopt, 1024};
    request.prompt.tools = std::make_shared<const std::vector<model_client::ToolDef>>(
        std::vector<model_client::ToolDef>{{"probe", "Looks", json{{"type", "object"}}}});
    request.spec.token = cancel_;
    request.dispatcher = pipeline_;
    request.approver = Approver::interactive(gate_, queue_);
    request.provider = provider_;
    return request;
  }

  std::vector<TurnEvent> run(RegularTaskRequest request,
                             std::function<void(const TurnEvent&)> on_event = {}) {
    auto [sender, receiver] = runtime::channel<TurnEvent>(runtime_.executor(), 4);
    request.events = std::move(sender);
    auto task = runtime::spawn(runtime_.executor(), run_regular_task(std::move(request)));
    auto events = runtime_.block_on(collect(std::move(receiver), std::move(on_event)));
    EXPECT_TRUE(runtime_.block_on(task.join()));
    return events;
  }

  std::vector<std::pair<std::string, json>> tool_calls() {
    std::lock_guard hold(log_->mutex);
    return log_->calls;
  }

  runtime::Runtime runtime_{2};
  FakeProviderServer server_;
  std::shared_ptr<model_client::ProviderClient> provider_;
  std::shared_ptr<RecordingTool::Log> log_ = std::make_shared<RecordingTool::Log>();
  std::shared_ptr<tool_pipeline::ToolPipeline> pipeline_;
  std::shared_ptr<tools::ApprovalGate> gate_ = std::make_shared<tools::ApprovalGate>();
  std::shared_ptr<approval_queue::ApprovalQueue> queue_;
  runtime::CancellationToken cancel_;
};

TEST_F(RegularTaskTest, AnAnswerWithoutToolsStreamsAndCompletes) {
  server_.enqueue(text_answer({"Hi ", "there."}, 12, 4));
  auto req = request();
  const json expected_body =
      model_client::build_request_body({req.prompt.conversation, req.prompt.system_prompt},
                                       req.prompt.offered_tools(), req.prompt.model_settings);
  const auto events = run(std::move(req));
  EXPECT_EQ(kinds(events),
            (std::vector<std::string>{"Started", "ModelRequest", "ItemStarted", "OutputTextDelta",
                                      "OutputTextDelta", "ItemCompleted", "Completed"}));
  EXPECT_EQ(std::get<te::ModelRequest>(events[1].value).body, expected_body);
  EXPECT_EQ(std::get<te::OutputTextDelta>(events[3].value),
            (te::OutputTextDelta{"turn-1-item-0", "Hi "}));
  EXPECT_EQ(std::get<te::Completed>(events.back().value), (te::Completed{{12, 4, 0, 0}, false}));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].json()["system"][0]["text"], "Be brief.");
}

TEST_F(RegularTaskTest, SeveralRoundsRunEveryCallInOrderAndAnswerEachOne) {
  use_pipeline(safety::ApprovalPolicy::Never, nullptr);
  server_.enqueue(
      tool_answer({{"a", "probe", {{"n", 1}}}, {"b", "second", {{"fail", true}}}}, "Looking."));
  server_.enqueue(tool_answer({{"c", "probe", {{"image", true}}}}));
  server_.enqueue(text_answer({"Done."}));
  auto activity = std::make_shared<RecordingActivity>();
  auto req = request();
  req.registry = activity;
  const auto events = run(std::move(req));
  EXPECT_EQ(activity->notes,
            (std::vector<std::string>{"agent:root probe", "agent:root -", "agent:root second",
                                      "agent:root -", "agent:root probe", "agent:root -"}));

  EXPECT_EQ(
      tool_calls(),
      (std::vector<std::pair<std::string, json>>{
          {"probe", {{"n", 1}}}, {"second", {{"fail", true}}}, {"probe", {{"image", true}}}}));
  EXPECT_EQ(all_of<te::ToolResult>(events),
            (std::vector<te::ToolResult>{
                {"turn-1-item-0", "a", "probe", R"({"args":{"n":1},"tool":"probe"})", false},
                {"turn-1-item-0", "b", "second", "it broke", true},
                {"turn-1-item-1", "c", "probe", "shot", false}}));
  EXPECT_EQ(all_of<te::ToolUseRequested>(events).size(), 3u);
  const auto completed = std::get<te::Completed>(events.back().value);
  EXPECT_EQ(completed.usage, (protocol::TurnUsage{50, 19, 0, 0}));

  // The third request carries both rounds, every call beside its result.
  ASSERT_EQ(server_.requests().size(), 3u);
  const json messages = server_.requests()[2].json()["messages"];
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[1]["role"], "assistant");
  EXPECT_EQ(messages[1]["content"][0], json({{"type", "text"}, {"text", "Looking."}}));
  EXPECT_EQ(messages[1]["content"][2]["id"], "b");
  EXPECT_EQ(messages[2]["role"], "user");
  EXPECT_EQ(messages[2]["content"][0]["tool_use_id"], "a");
  EXPECT_EQ(messages[2]["content"][1]["tool_use_id"], "b");
  EXPECT_EQ(messages[2]["content"][1]["is_error"], true);
  EXPECT_EQ(messages[4]["content"][0]["content"][1]["type"], "image");
}

// The body each model request is recorded with is built once and is also
// what the provider is sent: in every round and in the final request, the
// bytes received are the recorded body written as the wire writes it.
TEST_F(RegularTaskTest, EachRecordedRequestIsTheBodyTheProviderReceived) {
  struct Case {
    std::string name;
    std::vector<ScriptedResponse> answers;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"tool rounds",
       {tool_answer({{"a", "probe", {{"n", 1}}}, {"b", "second", {}}}, "Looking."),
        tool_answer({{"c", "probe", {{"text", "caf\xC3\xA9 \x01"}}}}), text_answer({"Done."})}});
  cases.push_back({"final request", {text_answer({" \n "}), text_answer({"Now an answer."})}});
  use_pipeline(safety::ApprovalPolicy::Never, nullptr);
  for (auto& c : cases) {
    const std::size_t first = server_.requests().size();
    const std::size_t answers = c.answers.size();
    for (auto& answer : c.answers) server_.enqueue(std::move(answer));
    auto req = request();
    req.prompt.conversation = {
        model_client::Message{Role::User, {block::Text{"Hello \xFF \u2028 \"there\""}}}};
    const auto recorded = all_of<te::ModelRequest>(run(std::move(req)));

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), first + answers) << c.name;
    ASSERT_EQ(recorded.size(), answers) << c.name;
    for (std::size_t i = 0; i < answers; ++i) {
      EXPECT_EQ(requests[first + i].body,
                recorded[i].body.dump(-1, ' ', false, json::error_handler_t::replace))
          << c.name << " request " << i;
    }
  }
}

TEST_F(RegularTaskTest, AModelErrorEndsTheTurnAndKeepsWhatWasReported) {
  server_.enqueue(ScriptedResponse::event_stream(
      {message_start(3) + text_block(0, {"Partial"}) + tool_block(1, "x", "probe", {}) +
       sse_event("error",
                 {{"type", "error"},
                  {"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}})}));
  const auto events = run(request());
  EXPECT_EQ(kinds(events),
            (std::vector<std::string>{"Started", "ModelRequest", "ItemStarted", "OutputTextDelta",
                                      "ToolUseRequested", "ToolResult", "Error", "Completed"}));
  EXPECT_EQ(std::get<te::Error>(events[6].value).message, "api error (status 200): Overloaded");
  EXPECT_TRUE(std::get<te::ToolResult>(events[5].value).is_error);
  EXPECT_TRUE(tool_calls().empty());

  // A dropped connection and a refused request end the same way.
  ScriptedResponse dropped =
      ScriptedResponse::event_stream({message_start(3) + text_block(0, {"Half"})});
  dropped.ending = ScriptedResponse::Ending::Abort;
  server_.enqueue(std::move(dropped));
  const auto broken = run(request());
  EXPECT_EQ(kinds(broken).back(), "Completed");
  EXPECT_EQ(std::get<te::OutputTextDelta>(broken[3].value).delta, "Half");
  EXPECT_TRUE(
      std::get<te::Error>(broken[broken.size() - 2].value).message.starts_with("http error: "))
      << std::get<te::Error>(broken[broken.size() - 2].value).message;

  server_.enqueue(ScriptedResponse::with_body(500, R"({"error":{"message":"boom"}})"));
  const auto refused = run(request());
  EXPECT_EQ(kinds(refused),
            (std::vector<std::string>{"Started", "ModelRequest", "Error", "Completed"}));
  EXPECT_EQ(std::get<te::Error>(refused[2].value).message, "api error (status 500): boom");
}

TEST_F(RegularTaskTest, AStopWhileTheModelStreamsClosesTheItemAndCancels) {
  ScriptedResponse held =
      ScriptedResponse::event_stream({message_start(3) + text_block(0, {"Thinking"})});
  held.ending = ScriptedResponse::Ending::HoldOpen;
  server_.enqueue(std::move(held));
  const auto events = run(request(), [this](const TurnEvent& event) {
    if (std::holds_alternative<te::OutputTextDelta>(event.value)) cancel_.cancel();
  });
  EXPECT_EQ(kinds(events),
            (std::vector<std::string>{"Started", "ModelRequest", "ItemStarted", "OutputTextDelta",
                                      "ItemCompleted", "Canceled"}));
  EXPECT_TRUE(server_.wait_for_client_disconnect(0, 5s)) << "the stream was closed";

  // A turn stopped before it starts makes no request.
  const auto again = run(request());
  EXPECT_EQ(kinds(again), (std::vector<std::string>{"Started", "Canceled"}));
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(RegularTaskTest, ABudgetOfZeroStopsBeforeTheFirstCall) {
  auto req = request();
  req.spec.token_cap = 0;
  const auto events = run(std::move(req));
  EXPECT_EQ(kinds(events), (std::vector<std::string>{"Started", "ItemStarted", "OutputTextDelta",
                                                     "ItemCompleted", "Completed"}));
  EXPECT_EQ(std::get<te::OutputTextDelta>(events[2].value),
            (te::OutputTextDelta{"turn-1-budget", budget_notice(0)}));
  EXPECT_TRUE(std::get<te::Completed>(events.back().value).truncated);
  EXPECT_TRUE(server_.requests().empty());

  // Cache tokens count: 10 + 7 + 400 cached reaches a cap of 400 after one round.
  use_pipeline(safety::ApprovalPolicy::Never, nullptr);
  server_.enqueue(ScriptedResponse::event_stream(
      {sse_event(
           "message_start",
           {{"type", "message_start"},
            {"message", {{"usage", {{"input_tokens", 10}, {"cache_read_input_tokens", 400}}}}}}) +
       tool_block(0, "a", "probe", {}) + message_end("tool_use", 7)}));
  auto capped = request();
  capped.spec.token_cap = 400;
  const auto after_round = run(std::move(capped));
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(std::get<te::Completed>(after_round.back().value),
            (te::Completed{{10, 7, 0, 400}, true}));
}

TEST_F(RegularTaskTest, ABlankAnswerGetsOneFinalRequestThenTheFallback) {
  server_.enqueue(text_answer({" \n "}));
  // The final answer is blank too, and asks for a tool it was not offered.
  server_.enqueue(ScriptedResponse::event_stream({message_start(4) + text_block(0, {"\t"}) +
                                                  tool_block(1, "z", "probe", {}) +
                                                  message_end("tool_use", 1)}));
  const auto events = run(request());
  EXPECT_EQ(
      all_of<te::ToolResult>(events),
      (std::vector<te::ToolResult>{{"turn-1-final", "z", "probe",
                                    "not run: no tools can be called in this message", true}}));
  EXPECT_TRUE(tool_calls().empty());
  ASSERT_EQ(server_.requests().size(), 2u);
  const json final_body = server_.requests()[1].json();
  EXPECT_FALSE(final_body.contains("tools"));
  EXPECT_EQ(final_body["system"][0]["text"],
            "Be brief.\n\n[SYSTEM NOTE] " + std::string(kFinalRequestNote));
  EXPECT_EQ(kFinalRequestNote.size(), 318u);
  EXPECT_EQ(kFallbackNotice.size(), 83u);
  const auto notices = all_of<te::OutputTextDelta>(events);
  EXPECT_EQ(notices.back(), (te::OutputTextDelta{"turn-1-fallback", std::string(kFallbackNotice)}));
  EXPECT_EQ(kinds(events).back(), "Completed");
}

TEST_F(RegularTaskTest, InteractiveApprovalsRunEditedInputOrCarryTheDecline) {
  server_.enqueue(tool_answer({{"w1", "writer", {{"k", 1}}}, {"w2", "fs_write", {{"path", "a"}}}}));
  server_.enqueue(text_answer({"ok"}));
  const auto events = run(request(), [this](const TurnEvent& event) {
    const auto* asked = std::get_if<te::ApprovalRequested>(&event.value);
    if (!asked) return;
    if (asked->tool_use_id == "w1") {
      EXPECT_TRUE(gate_->resolve(asked->agent_id, "w1", tools::approval::Approve{json{{"k", 2}}}));
    } else {
      EXPECT_TRUE(gate_->resolve(asked->agent_id, "w2", tools::approval::Decline{"Not there."}));
    }
  });
  const auto asked = all_of<te::ApprovalRequested>(events);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0],
            (te::ApprovalRequested{
                {"turn-1-item-0", "w1", protocol::AgentId("agent:root"), "writer", {{"k", 1}}}}));
  EXPECT_EQ(tool_calls(), (std::vector<std::pair<std::string, json>>{{"writer", {{"k", 2}}}}));
  const auto results = all_of<te::ToolResult>(events);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].content, R"({"args":{"k":2},"tool":"writer"})");
  EXPECT_EQ(results[1].content, "Not there." + write_gate_directive("fs_write"));
  EXPECT_TRUE(results[1].is_error);
  EXPECT_EQ(gate_->pending(), 0u);
}

TEST_F(RegularTaskTest, AStopDuringTheApprovalWaitEndsItAndTheTurn) {
  server_.enqueue(tool_answer({{"w1", "writer", {}}, {"p", "probe", {}}}));
  const auto events = run(request(), [this](const TurnEvent& event) {
    if (std::holds_alternative<te::ApprovalRequested>(event.value)) cancel_.cancel();
  });
  const auto results = all_of<te::ToolResult>(events);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].content, "turn canceled before approval");
  EXPECT_EQ(results[1].content, "`probe` stopped by user");
  EXPECT_EQ(kinds(events).back(), "Canceled");
  EXPECT_EQ(gate_->pending(), 0u);
  EXPECT_TRUE(tool_calls().empty());
}

TEST_F(RegularTaskTest, AStopDuringANetworkCallEndsItAtOnce) {
  ASSERT_TRUE(config::Config(*db_).set("auto_approve_egress", json(true)));
  server_.enqueue(tool_answer({{"f", "fetch", {{"url", "https://example.com/"}}}}));
  std::thread stopper([this] {
    while (tool_calls().empty()) std::this_thread::yield();  // the fetch has started
    cancel_.cancel();
  });
  const auto events = run(request());
  stopper.join();
  const auto results = all_of<te::ToolResult>(events);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].content, "`fetch` stopped by user");
  EXPECT_EQ(kinds(events).back(), "Canceled");
}

TEST_F(RegularTaskTest, HeadlessApprovalsTimeOutOnceThenDeclineAtOnce) {
  ASSERT_TRUE(config::Config(*db_).set("headless_approval_timeout_secs", json(2)));
  server_.enqueue(tool_answer({{"w1", "writer", {}}, {"w2", "writer", {{"k", 2}}}}));
  server_.enqueue(text_answer({"ok"}));
  auto req = request();
  req.approver = Approver::headless(gate_, queue_);
  req.approver.second = 5ms;
  const auto events = run(std::move(req));
  const auto results = all_of<te::ToolResult>(events);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].content,
            "`writer` needs your approval. No one answered in 2s, so the request timed out and was "
            "auto-declined.");
  EXPECT_EQ(results[1].content,
            "`writer` needs your approval. An earlier approval in this run went unanswered for 2s, "
            "so this one was declined without waiting. Ask the user to re-run once they're "
            "available.");
  const auto items = queue_->list(std::nullopt);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u) << "the second call was not queued";
  EXPECT_EQ(items->front().status, "declined");
  EXPECT_TRUE(all_of<te::ApprovalRequested>(events).empty());
  EXPECT_TRUE(tool_calls().empty());
}

TEST_F(RegularTaskTest, AHeadlessDecisionThroughTheQueueRunsOrRefusesTheCall) {
  struct Case {
    tools::ApprovalDecision decision;
    te::ToolResult result;
  };
  const std::vector<Case> cases = {
      {tools::approval::Approve{},
       {"turn-1-item-0", "w1", "writer", R"({"args":{"k":1},"tool":"writer"})", false}},
      {tools::approval::Decline{"The user said no."},
       {"turn-1-item-0", "w1", "writer", "The user said no.", true}},
  };
  for (const auto& c : cases) {
    server_.enqueue(tool_answer({{"w1", "writer", {{"k", 1}}}}));
    server_.enqueue(text_answer({"ok"}));
    auto req = request();
    req.approver = Approver::headless(gate_, queue_);
    std::thread answerer([&] {
      // Answers as the service does once the item is listed and the call waits.
      for (;;) {
        const auto items = queue_->list("pending");
        if (items && !items->empty() && gate_->pending() == 1) {
          const json payload = items->front().payload;
          EXPECT_EQ(payload["reason"], nullptr);
          EXPECT_EQ(payload["toolUseId"], "w1");
          const bool yes = std::holds_alternative<tools::approval::Approve>(c.decision);
          const approval_queue::QueueDecision answer =
              yes ? approval_queue::QueueDecision(approval_queue::decision::Approve{})
                  : approval_queue::QueueDecision(approval_queue::decision::Decline{});
          EXPECT_TRUE(queue_->respond(items->front().id, answer, 1));
          EXPECT_TRUE(gate_->resolve(protocol::AgentId(payload["agentId"].get<std::string>()), "w1",
                                     c.decision));
          return;
        }
        std::this_thread::yield();
      }
    });
    const auto events = run(std::move(req));
    answerer.join();
    EXPECT_EQ(all_of<te::ToolResult>(events), std::vector<te::ToolResult>{c.result});
    EXPECT_EQ(kinds(events).back(), "Completed");
  }
  EXPECT_EQ(tool_calls(), (std::vector<std::pair<std::string, json>>{{"writer", {{"k", 1}}}}))
      << "only the approved call ran";
}

TEST_F(RegularTaskTest, AParkedSpawnAndTheCallsAfterItAllGetResults) {
  server_.enqueue(tool_answer(
      {{"s", "spawn_agent", {{"task", "Research"}, {"mode", "background"}}}, {"p", "probe", {}}}));
  const auto events = run(request());
  const auto results = all_of<te::ToolResult>(events);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].tool_use_id, "s");
  EXPECT_FALSE(results[0].is_error);
  EXPECT_NE(results[0].content.find("approval #1"), std::string::npos) << results[0].content;
  EXPECT_EQ(results[1], (te::ToolResult{"turn-1-item-0", "p", "probe",
                                        not_run_after_park_text("spawn_agent"), true}));
  EXPECT_EQ(kinds(events).back(), "Completed");
  EXPECT_TRUE(tool_calls().empty());
  EXPECT_EQ(server_.requests().size(), 1u);

  const auto card = queue_->get(1).value_or(std::nullopt);
  if (!card) FAIL() << "the first call has no card";
  const json& payload = card->payload;
  EXPECT_EQ(payload["parked"], true);
  EXPECT_EQ(payload["name"], "spawn_agent");
  EXPECT_EQ(payload["input"]["task"], "Research");
  EXPECT_EQ(payload["todoRoot"], nullptr);
  EXPECT_EQ(gate_->pending(), 0u);
}

// True while some process has the marker among its arguments.
bool process_with_marker_runs(const std::string& marker) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline("/proc/" + name + "/cmdline");
    const std::string args((std::istreambuf_iterator<char>(cmdline)), {});
    if (args.find(marker) != std::string::npos) found = true;
  }
  closedir(proc);
  return found;
}

TEST_F(RegularTaskTest, AStopDuringAShellRunEndsItsProcessGroup) {
  testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  use_pipeline(safety::ApprovalPolicy::Never,
               workspace::WorkspaceRegistry::create(std::make_shared<workspace::SharedWorkspace>(
                   workspace::WorkspaceState::with_roots(root, {root}))));
  const auto probe =
      tool_pipeline::run_workspace_tool(tools::WorkspaceWork::ShellCommand, {{"command", {"true"}}},
                                        workspace::WorkspaceState::with_roots(root, {root}));
  if (std::holds_alternative<tools::Failed>(probe)) {
    GTEST_SKIP() << std::get<tools::Failed>(probe).message;
  }
  const std::string marker = "tavolen-loop-stop-" + std::to_string(::getpid());
  server_.enqueue(tool_answer(
      {{"sh",
        "shell_run",
        {{"command",
          {"sh", "-c", "sh -c 'sleep 1000; : " + marker + "' & touch started; wait"}}}}}));
  std::thread stopper([&] {
    while (!fs::exists(root / "started")) std::this_thread::yield();
    cancel_.cancel();
  });
  auto activity = std::make_shared<RecordingActivity>();
  auto req = request();
  req.registry = activity;
  const auto events = run(std::move(req));
  stopper.join();
  EXPECT_EQ(activity->notes,
            (std::vector<std::string>{"agent:root shell_run", "started shell_run sh",
                                      "agent:root -", "finished shell_run sh error"}));
  const auto results = all_of<te::ToolResult>(events);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].content, "shell_run stopped by user");
  EXPECT_EQ(kinds(events).back(), "Canceled");
  // The group got its signals; give the kernel a moment to finish them.
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (process_with_marker_runs(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_FALSE(process_with_marker_runs(marker)) << "a process of the stopped command lives on";
}

}  // namespace
}  // namespace tavolen::core::task_loop
