/*
 * Turns the events of one running turn into transcript items. Text and reasoning gather in
 * `pending_` until a tool call or the end of the turn drains them, while request bodies and tool
 * results are written as they come. An Error only sets `failed_`, which `end_of_turn` consults
 * later, so it has to arrive before the closing event to have an effect.
 */
#include "core/turn_runner/turn_transcript.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

#include "base/wall_clock.h"
#include "core/session/item_delta.h"

namespace tavolen::core::turn_runner {

namespace {
using Item = rollout::RolloutItem;
using protocol::TurnEvent;

}  // namespace

TurnTranscript::TurnTranscript(std::shared_ptr<threads::ThreadStore> threads,
                               protocol::ThreadId thread_id, rollout::RolloutRecorder recorder)
    : threads_(std::move(threads)),
      thread_id_(std::move(thread_id)),
      recorder_(std::move(recorder)) {}

runtime::Awaitable<bool> TurnTranscript::record(TurnEvent& event) {
  if (auto* request = std::get_if<TurnEvent::ModelRequest>(&event.value)) {
    // The body is left moved-from, so the caller can still ask which kind of event this is but
    // must not read the body again.
    auto writing = write({Item::ModelRequest{std::move(request->body)}});
    co_await std::move(writing);
  } else if (const auto* delta = std::get_if<TurnEvent::OutputTextDelta>(&event.value)) {
    session::push_item_delta(pending_.text, pending_.current_item, delta->item_id, delta->delta);
  } else if (const auto* reasoning = std::get_if<TurnEvent::ReasoningDelta>(&event.value)) {
    pending_.reasoning += reasoning->delta;
  } else if (const auto* use = std::get_if<TurnEvent::ToolUseRequested>(&event.value)) {
    // Draining first keeps the order of the conversation: text streamed before a tool call stands
    // before that call, and both go out in a single write.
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
  // Reached with nothing to write when a turn ends with no pending text, or after a failure
  // cleared it.
  if (items.empty()) co_return;
  auto recording = recorder_.record(std::move(items));
  (void)co_await std::move(recording);
}

runtime::Awaitable<void> TurnTranscript::end_of_turn() {
  auto items = turns::drain_pending(pending_);
  if (failed_) items.clear();  // what a broken-off answer streamed stays unrecorded
  auto pending = write(std::move(items));
  co_await std::move(pending);
  // Flushing and touching happen for a failed or empty turn too. The flush comes first, so the
  // thread's update time moves only after the recorder was asked to put its items out.
  auto flushing = recorder_.flush();
  (void)co_await std::move(flushing);
  // Turns that end together (many sub-agents at once) share one index
  // commit; the turn resumes once its own touch is written, so that a list
  // of threads read after the turn's end sees it.
  auto touching = threads_->touch(thread_id_, base::wall_clock_ms());
  co_await std::move(touching);
}

}  // namespace tavolen::core::turn_runner
