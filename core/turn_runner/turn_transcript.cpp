#include "core/turn_runner/turn_transcript.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

#include "core/session/item_delta.h"
#include "core/storage/session_index.h"
#include "runtime/blocking_pool.h"

namespace tavolen::core::turn_runner {

namespace {
using Item = rollout::RolloutItem;
using protocol::TurnEvent;

// Milliseconds since the Unix epoch; 0 before it.
std::int64_t transcript_clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}
}  // namespace

TurnTranscript::TurnTranscript(storage::SessionIndex sessions, protocol::ThreadId thread_id,
                               rollout::RolloutRecorder recorder)
    : sessions_(std::move(sessions)),
      thread_id_(std::move(thread_id)),
      recorder_(std::move(recorder)) {}

runtime::Awaitable<bool> TurnTranscript::record(TurnEvent& event) {
  if (auto* request = std::get_if<TurnEvent::ModelRequest>(&event.value)) {
    auto writing = write({Item::ModelRequest{std::move(request->body)}});
    co_await std::move(writing);
  } else if (const auto* delta = std::get_if<TurnEvent::OutputTextDelta>(&event.value)) {
    session::push_item_delta(pending_.text, pending_.current_item, delta->item_id, delta->delta);
  } else if (const auto* reasoning = std::get_if<TurnEvent::ReasoningDelta>(&event.value)) {
    pending_.reasoning += reasoning->delta;
  } else if (const auto* use = std::get_if<TurnEvent::ToolUseRequested>(&event.value)) {
    auto items = turns::drain_pending(pending_);
    items.emplace_back(Item::ToolCall{use->tool_use_id, use->name, use->input});
    auto writing = write(std::move(items));
    co_await std::move(writing);
  } else if (const auto* result = std::get_if<TurnEvent::ToolResult>(&event.value)) {
    auto writing = write({Item::ToolResult{
        result->tool_use_id, turns::transcript_tool_content(result->content), result->is_error}});
    co_await std::move(writing);
  } else if (std::holds_alternative<TurnEvent::Error>(event.value)) {
    failed_ = true;
  } else if (std::holds_alternative<TurnEvent::Completed>(event.value) ||
             std::holds_alternative<TurnEvent::Canceled>(event.value)) {
    auto ending = end_of_turn();
    co_await std::move(ending);
    co_return true;
  }
  co_return false;
}

runtime::Awaitable<void> TurnTranscript::write(std::vector<Item> items) {
  if (items.empty()) co_return;
  auto recording = recorder_.record(std::move(items));
  (void)co_await std::move(recording);
}

runtime::Awaitable<void> TurnTranscript::end_of_turn() {
  auto items = turns::drain_pending(pending_);
  if (failed_) items.clear();  // what a broken-off answer streamed stays unrecorded
  auto pending = write(std::move(items));
  co_await std::move(pending);
  auto flushing = recorder_.flush();
  (void)co_await std::move(flushing);
  // The index commit waits for the disk: on the blocking pool it holds up no
  // other turn (many sub-agents end their turns together). The job owns what it
  // uses, since it runs to its end even if this turn is dropped meanwhile.
  auto touch = [sessions = sessions_, thread_id = thread_id_, at = transcript_clock_ms()] {
    (void)sessions.touch(thread_id, at, std::nullopt);
  };
  auto touching = runtime::default_blocking_pool().run(std::move(touch));
  co_await std::move(touching);
}

}  // namespace tavolen::core::turn_runner
