/*
 * Runs a turn as one single model request and executes no tools. It reports the start and the
 * request body, then passes the stream on as events of one item, and closes with Completed,
 * Canceled or Failed. `model_only_loop` wraps a provider as a turn loop, and each call of it gets
 * a `ModelOnlyRun` of its own, so turns share nothing here but the provider. While the stream is
 * read, each wait for an item is also a wait for the turn's stop.
 */
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <utility>

#include "core/model_client/anthropic_request.h"
#include "core/turns/turn_loop.h"

namespace tavolen::core::turns {

namespace {

using runtime::Awaitable;
namespace event = model_client::event;

constexpr const char* kToolsUnavailable = "tool calls are not available in this build";

// Adds up instead of replacing, since a stream may report usage more than once: 10 input tokens,
// then 5 output tokens, total 10 and 5.
void add_usage(model_client::Usage& totals, const model_client::Usage& call) {
  totals.input_tokens += call.input_tokens;
  totals.output_tokens += call.output_tokens;
  totals.cache_creation_input_tokens += call.cache_creation_input_tokens;
  totals.cache_read_input_tokens += call.cache_read_input_tokens;
}

// The next item of the stream, or nothing when the turn's stop came first
// (the stop wins over an item that is ready at the same time).
Awaitable<std::optional<std::optional<model_client::ModelStreamItem>>> next_or_stop(
    model_client::ModelEventStream& stream, const runtime::CancellationToken& cancel) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto stop = cancel.cancelled();
  auto next = stream.poll_next();
  // The first of the two to finish cancels the other; index 0 of the result is the stop, index 1
  // the stream's item.
  auto first = std::move(stop) || std::move(next);
  auto winner = co_await std::move(first);
  // The token is asked again because it may have been set while an item won the race; that item is
  // then dropped.
  if (winner.index() == 0 || cancel.is_cancelled()) co_return std::nullopt;
  co_return std::move(std::get<1>(winner));
}

class ModelOnlyRun {
 public:
  ModelOnlyRun(std::shared_ptr<const model_client::ProviderClient> provider, TurnRequest request)
      : provider_(std::move(provider)), request_(std::move(request)) {}

  Awaitable<void> run() {
    auto started = send(loop_event::Started{request_.turn_id});
    co_await std::move(started);
    // A turn stopped before it began still reports Started and then Canceled, but no request is
    // reported or sent.
    if (request_.cancel.is_cancelled()) {
      auto stop = send(loop_event::Canceled{request_.turn_id});
      co_await std::move(stop);
      co_return;
    }
    model_client::ModelPrompt prompt{request_.conversation, request_.system_prompt};
    // The body is built while `prompt` is still whole, since the call below moves it away. Sending
    // it first also means that a request the provider refuses has been reported.
    auto recorded = send(loop_event::ModelRequest{
        model_client::build_request_body(prompt, request_.tools, request_.model_settings)});
    co_await std::move(recorded);
    auto calling = provider_->stream(std::move(prompt), request_.tools, request_.model_settings);
    auto stream = co_await std::move(calling);
    if (!stream) {
      auto failed = send(loop_event::Failed{stream.error().to_string()});
      co_await std::move(failed);
      co_return;
    }
    // There is only one model call, so one id serves the whole answer: turn "t1" gives
    // "t1-item-0".
    auto relaying = relay(*stream, item_id_of(request_.turn_id, 0));
    co_await std::move(relaying);
  }

 private:
  Awaitable<void> send(LoopEvent event) {
    // Waits while a bounded channel is full, which holds the loop to the pace of its reader. The
    // result is dropped, so a failed send does not end the run.
    auto sending = request_.events.send(std::move(event));
    (void)co_await std::move(sending);
  }

  Awaitable<void> relay(model_client::ModelEventStream& stream, std::string item_id) {
    bool opened = false;
    model_client::Usage usage;
    for (;;) {
      auto waiting = next_or_stop(stream, request_.cancel);
      auto step = co_await std::move(waiting);
      if (!step) {
        // An item the listeners saw start is closed before the cancellation is reported; if
        // nothing was started, nothing is closed.
        if (opened) {
          auto closing = send(loop_event::ItemCompleted{item_id});
          co_await std::move(closing);
        }
        auto stop = send(loop_event::Canceled{request_.turn_id});
        co_await std::move(stop);
        co_return;
      }
      // Three layers are opened in turn: no `step` is a stop, an empty `*step` is the end of the
      // stream, and the item itself may still hold an error.
      if (!*step) break;
      auto& item = **step;
      if (!item) {
        auto failed = send(loop_event::Failed{item.error().to_string()});
        co_await std::move(failed);
        co_return;
      }
      // Whatever arrives first opens the item, even a usage count, so an answer without text can
      // still start and complete an item.
      if (!opened) {
        opened = true;
        auto opening = send(loop_event::ItemStarted{item_id});
        co_await std::move(opening);
      }
      if (const auto* text = std::get_if<event::TextDelta>(&*item)) {
        auto delta = send(loop_event::OutputTextDelta{item_id, text->text});
        co_await std::move(delta);
      } else if (const auto* thinking = std::get_if<event::ThinkingDelta>(&*item)) {
        auto delta = send(loop_event::ReasoningDelta{item_id, thinking->text});
        co_await std::move(delta);
      } else if (const auto* call = std::get_if<event::ToolUseDone>(&*item)) {
        auto use = send(loop_event::ToolUse{item_id, call->id, request_.agent_id.str(), call->name,
                                            call->input});
        co_await std::move(use);
        // Each call is answered at once with an error result, so no tool use is left without its
        // result; the model is not asked again.
        auto result =
            send(loop_event::ToolResult{item_id, call->id, call->name, kToolsUnavailable, true});
        co_await std::move(result);
      } else if (const auto* counted = std::get_if<event::Usage>(&*item)) {
        add_usage(usage, counted->usage);
      }
    }
    if (opened) {
      auto closing = send(loop_event::ItemCompleted{item_id});
      co_await std::move(closing);
    }
    auto done = send(loop_event::Completed{false, usage, request_.turn_id});
    co_await std::move(done);
  }

  std::shared_ptr<const model_client::ProviderClient> provider_;
  TurnRequest request_;
};

// A coroutine rather than a plain forwarding function: `run` lives in its frame, and `run.run()`
// uses that object until it has finished.
Awaitable<void> run_model_only(std::shared_ptr<const model_client::ProviderClient> provider,
                               TurnRequest request) {
  ModelOnlyRun run(std::move(provider), std::move(request));
  auto running = run.run();
  co_await std::move(running);
}

}  // namespace

std::string item_id_of(const std::string& turn_id, std::uint64_t n) {
  return turn_id + "-item-" + std::to_string(n);
}

TurnLoop model_only_loop(std::shared_ptr<const model_client::ProviderClient> provider) {
  // The lambda is no coroutine itself: it hands a copy of the provider to one, so a running turn
  // does not depend on the lambda staying alive, and the loop can be called again.
  return [provider = std::move(provider)](TurnRequest request) {
    return run_model_only(provider, std::move(request));
  };
}

}  // namespace tavolen::core::turns
