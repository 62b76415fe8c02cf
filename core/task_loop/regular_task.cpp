/*
 * Runs one agent turn: it asks the model, passes the answer on as events, runs the tools called
 * for, and asks again with their results until an answer needs no tools. Run holds what lasts
 * across these rounds, namely the working conversation, the usage total and the item counter.
 * stream_model_turn turns one stream into events and a ModelTurnOutcome, and Run::run picks the
 * next step from that outcome. A turn closes with Completed or Canceled, except when the receiver
 * of the events is found gone while an answer streams.
 */
#include "core/task_loop/regular_task.h"

#include "base/white_space.h"
#include "core/model_client/anthropic/anthropic_request.h"
#include "core/task_loop/races.h"
#include "core/task_loop/tool_results.h"
#include "core/tool_catalogue/tool_catalogue.h"

namespace tavolen::core::task_loop {

using model_client::ContentBlock;
using model_client::Message;
using model_client::ModelEventStream;
using model_client::ModelPrompt;
using model_client::StopReason;
using protocol::TurnEvent;
using runtime::Awaitable;
namespace block = model_client::block;
namespace event = model_client::event;

namespace {

// For turn "t1" and n = 2 this gives "t1-item-2". The text and the tool calls of one answer share
// the id.
std::string item_id_of(const std::string& turn_id, std::uint64_t n) {
  return turn_id + "-item-" + std::to_string(n);
}

// Cached tokens count in full towards the cap: 100 input, 20 output, 30 cache creation and 50
// cache read tokens make 200.
std::uint64_t token_total(const model_client::Usage& usage) {
  return usage.input_tokens + usage.output_tokens + usage.cache_creation_input_tokens +
         usage.cache_read_input_tokens;
}

protocol::TurnUsage turn_usage(const model_client::Usage& usage) {
  return {usage.input_tokens, usage.output_tokens, usage.cache_creation_input_tokens,
          usage.cache_read_input_tokens};
}

void add_usage(model_client::Usage& totals, const model_client::Usage& call) {
  totals.input_tokens += call.input_tokens;
  totals.output_tokens += call.output_tokens;
  totals.cache_creation_input_tokens += call.cache_creation_input_tokens;
  totals.cache_read_input_tokens += call.cache_read_input_tokens;
}

// The state of one run: what the loop sends and the working conversation.
class Run {
 public:
  // Members are initialised in the order of their declaration, so request_ has to stay declared
  // first: the others read from it. The conversation is moved out, so request_.prompt.conversation
  // must not be read afterwards.
  explicit Run(RegularTaskRequest request)
      : request_(std::move(request)),
        turn_id_(request_.spec.turn_id.str()),
        conversation_(std::move(request_.prompt.conversation)),
        tool_context_{request_.dispatcher, request_.events,        request_.approver,
                      request_.spec.token, request_.spec.agent_id, request_.draft_card} {}

  Awaitable<void> run();

 private:
  // Continue asks the model again with the results, Parked ends the turn with Completed, and
  // Canceled ends it with Canceled.
  enum class BatchEnd { Continue, Parked, Canceled };

  // Sends an event; a receiver that is gone is ignored here.
  Awaitable<void> send(TurnEvent event) {
    auto sending = request_.events.send(std::move(event));
    co_await std::move(sending);
  }
  Awaitable<void> send_notice(std::string item_id, std::string text);
  // Gives every call that was announced but will not run its result, so the
  // history never holds a call without one.
  Awaitable<void> answer_unrun(std::string item_id, const std::vector<ToolCall>& calls,
                               std::size_t from, std::string text, bool is_error);
  ModelPrompt prompt(std::optional<std::string> system) const;
  Awaitable<BatchEnd> tool_batch(const ModelTurnOutcome& outcome, std::string item_id);
  // Records the model request, then opens the model's stream unless the
  // stop comes first (none then): a provider that takes the request and
  // never answers must not hold the turn. The request body is built once:
  // the provider's request is prepared from it (nothing is sent before the
  // stream is awaited), then it goes to the transcript. The prompt and the
  // tools are only read here, before the first suspension.
  Awaitable<std::optional<std::expected<ModelEventStream, model_client::ModelError>>>
  record_and_open_stream(const ModelPrompt& prompt,
                         const std::vector<model_client::ToolDef>& tools) {
    const auto& settings = request_.prompt.model_settings;
    nlohmann::json body = model_client::build_request_body(prompt, tools, settings);
    auto calling = request_.provider->stream(prompt, tools, settings, body);
    auto recorded = send(TurnEvent::ModelRequest{std::move(body)});
    co_await std::move(recorded);
    // In the result an empty outer optional means stopped, while a model error stays in the
    // expected within it.
    auto racing = race_with_cancel(std::move(calling), request_.spec.token, RaceOrder::CancelFirst);
    co_return co_await std::move(racing);
  }
  // False when the stop came while the stream was being opened.
  Awaitable<bool> final_request();
  // Also closes turns that ended on a model error, on the token cap or on a parked call, so
  // Completed alone does not mean that the work succeeded.
  Awaitable<void> complete() {
    auto done = send(TurnEvent::Completed{turn_usage(usage_), capped_});
    co_await std::move(done);
  }
  Awaitable<void> canceled() {
    auto done = send(TurnEvent::Canceled{});
    co_await std::move(done);
  }

  RegularTaskRequest request_;
  const std::string turn_id_;  // every item id starts with it
  std::vector<Message> conversation_;
  ToolUseContext tool_context_;
  model_client::Usage usage_;
  // Goes up only after a batch whose results go back to the model, so each answer in the loop gets
  // an id of its own.
  std::uint64_t n_ = 0;
  // Handed to run_tool_use with each call, and kept for the whole run, not for a single batch.
  bool unanswered_approval_ = false;
  // Set only when the token cap ends the loop, and reported with Completed.
  bool capped_ = false;
};

// Sends a fixed text as an item with the same sequence of events as a streamed answer. The id is
// copied twice and moved only into the last event.
Awaitable<void> Run::send_notice(std::string item_id, std::string text) {
  auto started = send(TurnEvent::ItemStarted{item_id});
  co_await std::move(started);
  auto delta = send(TurnEvent::OutputTextDelta{item_id, std::move(text)});
  co_await std::move(delta);
  auto completed = send(TurnEvent::ItemCompleted{std::move(item_id)});
  co_await std::move(completed);
}

Awaitable<void> Run::answer_unrun(std::string item_id, const std::vector<ToolCall>& calls,
                                  std::size_t from, std::string text, bool is_error) {
  // The calls before `from` already have their results. If call 1 of four parks, `from` is 2 and
  // calls 2 and 3 are answered here; 0 answers them all.
  for (std::size_t i = from; i < calls.size(); ++i) {
    auto sending = send(TurnEvent::ToolResult{item_id, calls[i].id, calls[i].name, text, is_error});
    co_await std::move(sending);
  }
}

// Prunes a copy, so conversation_ keeps its full content and each request is pruned afresh from
// it.
ModelPrompt Run::prompt(std::optional<std::string> system) const {
  std::vector<Message> messages = conversation_;
  prune_context(messages);
  return ModelPrompt{std::move(messages), std::move(system)};
}

Awaitable<void> Run::run() {
  // Goes out before the token is checked, so a turn stopped in advance still reads as Started,
  // then Canceled.
  auto started = send(TurnEvent::Started{});
  co_await std::move(started);
  if (request_.spec.token.is_cancelled()) {
    auto stop = canceled();
    co_await std::move(stop);
    co_return;
  }

  for (;;) {
    // Usage is known only after an answer, so the total can pass the cap by one whole request: at
    // 999 of 1000 another one is still made. A cap of 0 stops before the first request.
    if (request_.spec.token_cap && token_total(usage_) >= *request_.spec.token_cap) {
      capped_ = true;
      auto notice = send_notice(turn_id_ + "-budget", budget_notice(*request_.spec.token_cap));
      co_await std::move(notice);
      break;
    }

    // Built anew each round, because the last batch added to the conversation. It needs a name, as
    // record_and_open_stream takes it by reference and runs only when awaited.
    ModelPrompt request_prompt = prompt(request_.prompt.system_prompt);
    auto opening = record_and_open_stream(request_prompt, request_.prompt.offered_tools());
    auto opened = co_await std::move(opening);
    if (!opened) {
      auto stop = canceled();
      co_await std::move(stop);
      co_return;
    }
    auto& stream = *opened;
    // A stream that could not be opened is reported as an Error, and the turn then still closes
    // with Completed.
    if (!stream) {
      auto failed = send(TurnEvent::Error{stream.error().to_string()});
      co_await std::move(failed);
      break;
    }

    const std::string item_id = item_id_of(turn_id_, n_);
    auto streaming = stream_model_turn(*stream, request_.events, item_id, request_.spec.token,
                                       request_.spec.agent_id);
    ModelTurnOutcome outcome = co_await std::move(streaming);
    // Added before the checks below, so an answer that broke off with an error still counts in the
    // usage sent with Completed.
    add_usage(usage_, outcome.usage);
    // Nobody is left to read events, so neither results nor a closing event are sent.
    if (outcome.receiver_closed) co_return;
    // Calls announced before the stop get their results first, so that Canceled remains the last
    // event of the turn.
    if (outcome.canceled) {
      auto answered =
          answer_unrun(item_id, outcome.tool_calls, 0, "turn canceled before the tool ran", true);
      co_await std::move(answered);
      auto stop = canceled();
      co_await std::move(stop);
      co_return;
    }
    if (outcome.error) {
      auto answered = answer_unrun(item_id, outcome.tool_calls, 0,
                                   "not run: the model's answer broke off with an error", true);
      co_await std::move(answered);
      auto failed = send(TurnEvent::Error{*outcome.error});
      co_await std::move(failed);
      break;
    }

    // Tools run only when the model stopped for them, named at least one, and there is a
    // dispatcher to run them. Otherwise this answer is treated as the last one.
    if (outcome.stop_reason.kind == StopReason::Kind::ToolUse && !outcome.tool_calls.empty() &&
        request_.dispatcher) {
      auto batch = tool_batch(outcome, item_id);
      const BatchEnd end = co_await std::move(batch);
      if (end == BatchEnd::Canceled) {
        auto stop = canceled();
        co_await std::move(stop);
        co_return;
      }
      if (end == BatchEnd::Parked) break;
      ++n_;
      continue;
    }
    // An answer of nothing but white space would end the turn without a word, so the model is
    // asked once more, without tools. Only the text of this last answer counts, not that of
    // earlier rounds.
    if (base::trim_white_space(outcome.text).empty()) {
      auto last = final_request();
      if (!co_await std::move(last)) {
        auto stop = canceled();
        co_await std::move(stop);
        co_return;
      }
    }
    break;
  }
  auto done = complete();
  co_await std::move(done);
}

// Runs the calls one after another in the model's order and adds two messages to the conversation:
// the assistant's answer with its calls, then a user message with one result per call. A parked
// batch returns before the second message, which is fine for the working copy because the run
// makes no further request after that.
Awaitable<Run::BatchEnd> Run::tool_batch(const ModelTurnOutcome& outcome, std::string item_id) {
  // The message holds reasoning, then text, then calls, whatever order they streamed in. Empty
  // text gets no block.
  Message calls{model_client::Role::Assistant, outcome.reasoning};
  if (!outcome.text.empty()) calls.content.emplace_back(block::Text{outcome.text});
  for (const auto& call : outcome.tool_calls) {
    calls.content.emplace_back(block::ToolUse{call.id, call.name, call.input});
  }
  conversation_.push_back(std::move(calls));

  Message results{model_client::Role::User, {}};
  const protocol::AgentId& agent = request_.spec.agent_id;
  // May be null when the request carries no registry, so each use below checks it.
  AgentActivity* activity = request_.registry.get();
  for (std::size_t i = 0; i < outcome.tool_calls.size(); ++i) {
    const ToolCall& call = outcome.tool_calls[i];
    // Decides only on the started and finished events; the current tool is set for each call.
    const bool shown_as_activity = tool_catalogue::builtin_routing(call.name).reported_as_activity;
    if (activity) activity->set_current_tool(agent, call.name);
    if (activity && shown_as_activity) {
      activity->emit_tool_started(agent, call.id, call.name, tool_event_input(call.input));
    }
    auto step = run_tool_use(tool_context_, item_id, call, unanswered_approval_);
    ToolUseOutcome used = co_await std::move(step);
    // Cleared before the outcome is looked at, so a parked call does not leave the agent shown as
    // running a tool.
    if (activity) activity->set_current_tool(agent, std::nullopt);

    if (const auto* parked = std::get_if<Parked>(&used)) {
      // The parked call and the ones after it are answered, so the history
      // that the next turn sends holds no call without its result.
      auto held = send(
          TurnEvent::ToolResult{item_id, call.id, call.name, parked_result_text(*parked), false});
      co_await std::move(held);
      auto rest = answer_unrun(item_id, outcome.tool_calls, i + 1,
                               not_run_after_park_text(call.name), true);
      co_await std::move(rest);
      co_return BatchEnd::Parked;
    }
    auto& result = std::get<ToolUseResult>(used);
    if (activity && shown_as_activity) {
      // Only the agent event gets the cut text. The ToolResult event and the model receive the
      // whole of it.
      activity->emit_tool_finished(agent, call.id, call.name, truncate_for_event(result.text),
                                   result.is_error);
    }
    auto reported =
        send(TurnEvent::ToolResult{item_id, call.id, call.name, result.text, result.is_error});
    co_await std::move(reported);
    // Moves the text out of the result, so the events above, which copy it, have to come first.
    block::ToolResult answer{call.id, {block::Text{std::move(result.text)}}, result.is_error};
    // The images go to the model only; the ToolResult event carries just the text.
    extend_with_image_blocks(result.images, answer.content);
    results.content.emplace_back(std::move(answer));
  }
  conversation_.push_back(std::move(results));
  // Checked after the loop and not within it, so the remaining calls still pass through
  // run_tool_use and get their results before the turn is canceled.
  if (request_.spec.token.is_cancelled()) co_return BatchEnd::Canceled;
  co_return BatchEnd::Continue;
}

Awaitable<bool> Run::final_request() {
  std::string note(kFinalRequestNote);
  // The note joins the system prompt of this one request. Neither the stored prompt nor the
  // conversation changes.
  std::string system = request_.prompt.system_prompt
                           ? *request_.prompt.system_prompt + "\n\n[SYSTEM NOTE] " + note
                           : note;
  ModelPrompt final_prompt = prompt(std::move(system));
  const std::vector<model_client::ToolDef> no_tools;
  auto opening = record_and_open_stream(final_prompt, no_tools);
  auto opened = co_await std::move(opening);
  if (!opened) co_return false;
  auto& stream = *opened;
  if (stream) {
    // The suffixes "-final", "-fallback" and "-budget" cannot clash with the "-item-" ids of the
    // loop.
    auto streaming = stream_model_turn(*stream, request_.events, turn_id_ + "-final",
                                       request_.spec.token, request_.spec.agent_id);
    ModelTurnOutcome outcome = co_await std::move(streaming);
    add_usage(usage_, outcome.usage);
    // No tools were offered, so none runs; each call still gets its answer.
    auto answered = answer_unrun(turn_id_ + "-final", outcome.tool_calls, 0,
                                 "not run: no tools can be called in this message", true);
    co_await std::move(answered);
    if (!base::trim_white_space(outcome.text).empty()) co_return true;
  }
  // Reached when the stream could not be opened or when its answer has no visible text, so the
  // turn still ends with something to read. An error in opening it is not sent as an event here.
  auto notice = send_notice(turn_id_ + "-fallback", std::string(kFallbackNotice));
  co_await std::move(notice);
  co_return true;
}

}  // namespace

std::string budget_notice(std::uint64_t cap) {
  return "⚠️ I reached my token budget (" + std::to_string(cap) +
         " tokens) and stopped here, so THIS WORK IS INCOMPLETE — the summary above is only what I "
         "got to. (Only capped sub-agents hit this; to finish, raise the cap or spawn a fresh "
         "agent for the rest.)";
}

Awaitable<void> run_regular_task(RegularTaskRequest request) {
  // On the heap: a frame holding the whole run trips a false g++ 12 warning.
  auto run = std::make_unique<Run>(std::move(request));
  // The coroutine works on the members of *run, so run has to live until the await below has
  // finished.
  auto running = run->run();
  co_await std::move(running);
}

// Reads one answer until the stream ends, fails, is stopped or loses its receiver. In each case
// the outcome holds what had arrived by then, so the caller can answer tool calls that were
// announced before the break.
Awaitable<ModelTurnOutcome> stream_model_turn(ModelEventStream& stream,
                                              runtime::Sender<TurnEvent>& events,
                                              std::string item_id,
                                              runtime::CancellationToken cancel,
                                              protocol::AgentId agent_id) {
  ModelTurnOutcome outcome;
  // The item opens with the first text delta, so an answer made only of tool calls sends no
  // ItemStarted or ItemCompleted.
  bool item_open = false;
  // False once the receiver is gone: the call ends there.
  auto deliver = [&events](TurnEvent event) { return events.send(std::move(event)); };

  for (;;) {
    auto racing = race_model_stream_with_cancel(stream, cancel);
    StreamStep step = co_await std::move(racing);
    if (step.canceled) {
      // Closes the item that text had opened. Whether this event arrives no longer matters, since
      // the call ends either way.
      if (item_open) {
        auto closing = deliver(TurnEvent::ItemCompleted{item_id});
        co_await std::move(closing);
      }
      outcome.canceled = true;
      co_return outcome;
    }
    if (!step.item) co_return outcome;
    if (!*step.item) {
      outcome.error = step.item->error().to_string();
      co_return outcome;
    }
    // Refers into step, which lives until the end of this pass of the loop.
    model_client::ModelEvent& model_event = **step.item;
    bool delivered = true;
    if (auto* text = std::get_if<event::TextDelta>(&model_event)) {
      if (!item_open) {
        item_open = true;
        auto opening = deliver(TurnEvent::ItemStarted{item_id});
        delivered = co_await std::move(opening);
      }
      if (delivered) {
        outcome.text += text->text;
        auto sending = deliver(TurnEvent::OutputTextDelta{item_id, text->text});
        delivered = co_await std::move(sending);
      }
    } else if (auto* thinking = std::get_if<event::ThinkingDelta>(&model_event)) {
      // Deltas are only shown. What goes back to the model is the complete block from
      // ThinkingDone.
      auto sending = deliver(TurnEvent::ReasoningDelta{item_id, thinking->text});
      delivered = co_await std::move(sending);
    } else if (auto* done = std::get_if<event::ThinkingDone>(&model_event)) {
      // A thinking block without a signature is not kept, so the next request does not contain it.
      if (!done->signature.empty()) {
        outcome.reasoning.emplace_back(block::Thinking{done->thinking, done->signature});
      }
    } else if (auto* redacted = std::get_if<event::RedactedThinking>(&model_event)) {
      // Kept for the next request in its place among the reasoning blocks, with no event sent for
      // it.
      outcome.reasoning.emplace_back(block::RedactedThinking{redacted->data});
    } else if (auto* call = std::get_if<event::ToolUseDone>(&model_event)) {
      // Announced as soon as the call is complete and before any tool runs, which is why a turn
      // that breaks off later has to supply a result for it.
      auto sending = deliver(
          TurnEvent::ToolUseRequested{{item_id, call->id, agent_id, call->name, call->input}});
      delivered = co_await std::move(sending);
      outcome.tool_calls.push_back(ToolCall{call->id, call->name, call->input});
    } else if (auto* stop = std::get_if<event::Stop>(&model_event)) {
      // Does not end the loop, because a Usage event may still follow; the end of the stream does.
      outcome.stop_reason = stop->reason;
      if (item_open) {
        item_open = false;
        auto closing = deliver(TurnEvent::ItemCompleted{item_id});
        delivered = co_await std::move(closing);
      }
    } else if (auto* usage = std::get_if<event::Usage>(&model_event)) {
      // Replaces the earlier value, so the last Usage event of a stream counts. Summing over
      // requests is left to add_usage.
      outcome.usage = usage->usage;
    }
    // One check for all the branches above; those that send nothing leave delivered at true.
    if (!delivered) {
      outcome.receiver_closed = true;
      co_return outcome;
    }
  }
}

}  // namespace tavolen::core::task_loop
