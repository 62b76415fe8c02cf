#include "core/service/agent_turn.h"

#include <exception>
#include <memory>
#include <utility>

#include "base/log.h"
#include "core/service/episodic_exchange.h"
#include "core/service/model_choice.h"
#include "core/service/relay_turn_loop.h"
#include "core/service/turn_context.h"
#include "core/service/turn_tools.h"
#include "core/service/turn_transcript.h"
#include "core/session/item_delta.h"
#include "core/storage/session_index.h"
#include "core/turns/turn_loop.h"
#include "core/turns/turn_relay.h"
#include "runtime/mpsc.h"
#include "runtime/task.h"
#include "runtime/uuid_v7.h"

namespace tavolen::core::service {

namespace {

using runtime::Awaitable;
using session::TurnEvent;
using Item = rollout::RolloutItem;

// The model's input: the user text, then the messages of other agents after
// a blank line; either alone when the other is missing.
std::optional<std::string> turn_input(const std::optional<std::string>& user_text,
                                      const std::optional<std::string>& rendered) {
  if (user_text && rendered) return *user_text + "\n\n" + *rendered;
  if (user_text) return user_text;
  return rendered;
}

// Writes one agent turn's events to its transcript and publishes them, and
// keeps what the turn's result reports.
class AgentTurnRelay {
 public:
  AgentTurnRelay(std::shared_ptr<TavolenService> service, std::string turn_id,
                 std::string thread_id, std::string agent_id, rollout::RolloutRecorder recorder)
      : service_(service),
        turn_id_(std::move(turn_id)),
        thread_id_(thread_id),
        agent_id_(std::move(agent_id)),
        publishes_(!is_root_agent(agent_id_)),
        transcript_(std::move(service), std::move(thread_id), std::move(recorder)) {}

  Awaitable<void> relay(TurnEvent event) {
    auto recording = transcript_.record(event);
    co_await std::move(recording);
    if (!event.shown()) co_return;  // recorded only
    if (const auto* completed = std::get_if<TurnEvent::Completed>(&event.value)) {
      if (completed->truncated) result_.truncated = true;
    } else if (std::holds_alternative<TurnEvent::Canceled>(event.value)) {
      result_.canceled = true;
    } else if (const auto* failed = std::get_if<TurnEvent::Error>(&event.value)) {
      result_.error = failed->message;
    }
    if (publishes_) {
      service_->publish(turns::turn_event_notification(protocol::TurnId(turn_id_),
                                                       protocol::ThreadId(thread_id_),
                                                       protocol::AgentId(agent_id_), event));
    }
  }

  AgentTurnResult result() const {
    AgentTurnResult result = result_;
    result.text = transcript_.text();
    return result;
  }

 private:
  std::shared_ptr<TavolenService> service_;
  std::string turn_id_;
  std::string thread_id_;
  std::string agent_id_;
  bool publishes_;
  TurnTranscript transcript_;
  AgentTurnResult result_;
};

// g++ 12 inlines Boost.Asio's coroutine-frame allocation (aligned_alloc)
// into the frame set-up below but not the matching release (Asio's own
// operator delete, which hands the block back to its cache or frees it), and
// then reports the pair as a mismatched new and delete. Whether it inlines
// depends on how many frames a file allocates, so the false report comes and
// goes with unrelated edits; it is turned off for these two coroutines only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// What the loop of one agent turn needs, gathered once the context is built.
struct LoopStart {
  std::shared_ptr<TavolenService> service;
  std::string thread_id;
  std::string agent_id;
  runtime::CancellationToken turn_token;
  rollout::RolloutRecorder recorder;
  AssembledContext context;
  model_client::ModelOptions model;
  std::vector<model_client::ToolDef> tools;
  std::optional<std::uint64_t> token_cap;
};

// Starts the task loop and relays each event it reports, in order, until
// the loop lets go of the channel; then leaves the turn's result in `out`.
Awaitable<void> run_loop(std::unique_ptr<LoopStart> owned, AgentTurnResult& out) {
  LoopStart& start = *owned;
  const auto& service = start.service;
  const auto& agent_id = start.agent_id;
  const std::string turn_id = "turn_" + runtime::new_uuid_v7().hyphenated();
  turns::TurnRequest request{
      turn_id,
      protocol::AgentId(agent_id),
      std::move(start.context.messages),
      std::move(start.context.system),
      std::move(start.model),
      std::move(start.tools),
      service->approvals() ? turns::ApprovalMode::kHeadless : turns::ApprovalMode::kNone,
      {},  // the events' channel, made by the relay
      std::move(start.turn_token),
      start.token_cap};
  AgentTurnRelay relay(service, turn_id, start.thread_id, agent_id, std::move(start.recorder));
  auto relaying = relay_turn_loop(service->turns()->loop(), std::move(request), relay,
                                  "agent turn loop failed agent=" + agent_id);
  co_await std::move(relaying);
  out = relay.result();
}

// The arguments of one agent turn, carried by value into its coroutine.
struct AgentTurnArgs {
  std::shared_ptr<TavolenService> service;
  std::string thread_id;
  std::string agent_id;
  runtime::CancellationToken token;
  std::optional<std::string> user_text;
  std::vector<turns::agent_op::AgentMessage> messages;
  AgentLookup agents;
};

Awaitable<std::expected<AgentTurnResult, Error>> agent_turn(std::unique_ptr<AgentTurnArgs> owned) {
  AgentTurnArgs& turn = *owned;
  auto& service = turn.service;
  const auto& thread_id = turn.thread_id;
  const auto& agent_id = turn.agent_id;
  const auto& user_text = turn.user_text;
  const AgentEntry entry =
      (turn.agents ? turn.agents(agent_id) : std::nullopt).value_or(AgentEntry{});
  auto model = turn_model_config(*service, thread_id);
  auto listing = turn_tool_set(*service);
  auto tools = co_await std::move(listing);

  if (!service->threads()) co_return std::unexpected(Error::internal("no thread store"));
  const protocol::ThreadId thread(thread_id);  // outlives the resume that refers to it
  auto resuming = service->threads()->resume(thread);
  auto opened = co_await std::move(resuming);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  auto& recorder = opened->recorder;
  auto reading = recorder.read_back(recorder.path());
  auto contents = co_await std::move(reading);
  std::vector<Item> history = contents ? std::move(contents->items) : std::vector<Item>{};

  if (user_text) {
    auto recording = recorder.record({Item::UserMessage{*user_text}});
    (void)co_await std::move(recording);
  }
  const auto input = turn_input(user_text, turns::render_actor_messages(turn.messages));
  if (!input) co_return AgentTurnResult{};

  auto context =
      assemble_turn_context(*service, history, *input, agent_id, entry.flavor, std::nullopt);
  AgentTurnResult result;
  auto running =
      run_loop(std::make_unique<LoopStart>(LoopStart{
                   service, thread_id, agent_id, std::move(turn.token), recorder,
                   std::move(context), std::move(model), std::move(tools), entry.token_cap}),
               result);
  co_await std::move(running);
  co_return result;
}

#pragma GCC diagnostic pop

}  // namespace

std::optional<AgentEntry> no_agent_entry(std::string_view /*agent_id*/) { return std::nullopt; }

Awaitable<std::expected<AgentTurnResult, Error>> run_agent_turn(
    std::shared_ptr<TavolenService> service, std::string thread_id, std::string agent_id,
    runtime::CancellationToken turn_token, std::optional<std::string> user_text,
    std::vector<turns::agent_op::AgentMessage> messages, AgentLookup agents) {
  return agent_turn(std::make_unique<AgentTurnArgs>(AgentTurnArgs{
      std::move(service), std::move(thread_id), std::move(agent_id), std::move(turn_token),
      std::move(user_text), std::move(messages), std::move(agents)}));
}

}  // namespace tavolen::core::service
