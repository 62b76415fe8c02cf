#include "core/turn_runner/turn_runner.h"

#include <fmt/format.h>

#include <utility>

#include "core/turn_runner/relay_turn_loop.h"
#include "core/turn_runner/turn_transcript.h"
#include "core/turns/turn_relay.h"
#include "runtime/task.h"

namespace tavolen::core::turn_runner {

namespace {

using protocol::TurnEvent;
using runtime::Awaitable;
using Item = rollout::RolloutItem;

// Writes one turn's events to its transcript, hands them to whoever hears
// the turn, and keeps what the turn's outcome reports.
class TurnRelay {
 public:
  TurnRelay(const TurnParts& parts, const task_loop::TurnSpec& spec, const TurnHooks& hooks,
            rollout::RolloutRecorder recorder)
      : spec_(spec),
        hooks_(hooks),
        transcript_(parts.threads, spec.thread_id, std::move(recorder)) {}

  Awaitable<void> relay(TurnEvent event) {
    auto recording = transcript_.record(event);
    const bool ended = co_await std::move(recording);
    if (!event.shown()) co_return;  // recorded only
    if (const auto* completed = std::get_if<TurnEvent::Completed>(&event.value)) {
      if (completed->truncated) outcome_.truncated = true;
    } else if (std::holds_alternative<TurnEvent::Canceled>(event.value)) {
      outcome_.canceled = true;
    } else if (const auto* failed = std::get_if<TurnEvent::Error>(&event.value)) {
      outcome_.error = failed->message;
    }
    if (ended && !transcript_.failed() && hooks_.finished) hooks_.finished(transcript_.text());
    if (hooks_.publish) {
      hooks_.publish(
          turns::turn_event_notification(spec_.turn_id, spec_.thread_id, spec_.agent_id, event));
    }
  }

  TurnOutcome outcome() const {
    TurnOutcome outcome = outcome_;
    outcome.text = transcript_.text();
    return outcome;
  }

 private:
  const task_loop::TurnSpec& spec_;
  const TurnHooks& hooks_;
  TurnTranscript transcript_;
  TurnOutcome outcome_;
};

// g++ 12 inlines Boost.Asio's coroutine-frame allocation (aligned_alloc)
// into the frame set-up below but not the matching release (Asio's own
// operator delete, which hands the block back to its cache or frees it), and
// then reports the pair as a mismatched new and delete. Whether it inlines
// depends on how many frames a file allocates, so the false report comes and
// goes with unrelated edits; it is turned off for these coroutines only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The arguments of one turn, carried by value into its coroutine.
struct TurnArgs {
  TurnParts parts;
  task_loop::TurnSpec spec;
  TurnHooks hooks;
};

// Starts the task loop with the prompt and relays each event it reports, in
// order, until the loop lets go of the channel; then leaves the turn's
// outcome in `out`.
Awaitable<void> run_loop(const TurnArgs& turn, rollout::RolloutRecorder recorder,
                         task_loop::TurnPrompt prompt, TurnOutcome& out) {
  const task_loop::TurnSpec& spec = turn.spec;
  turns::TurnRequest request{spec, std::move(prompt), {}};  // the events' channel: the relay's
  TurnRelay relay(turn.parts, spec, turn.hooks, std::move(recorder));
  auto relaying = relay_turn_loop(
      turn.parts.loop, std::move(request), relay,
      fmt::format("turn loop failed thread={} agent={}", spec.thread_id, spec.agent_id));
  co_await std::move(relaying);
  out = relay.outcome();
}

Awaitable<std::expected<TurnOutcome, Error>> turn(std::unique_ptr<TurnArgs> owned) {
  const TurnArgs& args = *owned;
  if (!args.parts.threads) co_return std::unexpected(Error::internal("no thread store"));
  auto resuming = args.parts.threads->resume(args.spec.thread_id);
  auto opened = co_await std::move(resuming);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  if (args.hooks.opened) args.hooks.opened();
  auto& recorder = opened->recorder;
  // The items kept in memory with the thread's writer: the transcript is
  // not read again.
  auto reading = recorder.history();
  auto contents = co_await std::move(reading);
  std::vector<Item> history = contents ? std::move(contents->items) : std::vector<Item>{};
  if (args.spec.user_text) {
    auto recording = recorder.record({Item::UserMessage{*args.spec.user_text}});
    (void)co_await std::move(recording);
  }
  auto building = args.hooks.prompt(std::move(history));
  auto prompt = co_await std::move(building);
  if (!prompt) co_return TurnOutcome{};

  TurnOutcome outcome;
  auto running = run_loop(args, recorder, std::move(*prompt), outcome);
  co_await std::move(running);
  co_return outcome;
}

#pragma GCC diagnostic pop

}  // namespace

Awaitable<std::expected<TurnOutcome, Error>> run_turn(TurnParts parts, task_loop::TurnSpec spec,
                                                      TurnHooks hooks) {
  return turn(
      std::make_unique<TurnArgs>(TurnArgs{std::move(parts), std::move(spec), std::move(hooks)}));
}

}  // namespace tavolen::core::turn_runner
