#include "core/threads/recorder_registry.h"

#include <boost/asio/this_coro.hpp>

namespace tavolen::core::threads {

RecorderRegistry::Slot::Slot() {
  // The channel's executor is only kept for symmetry: any will do.
  auto [in, out] = runtime::channel<std::monostate>(runtime::Executor(), 1);
  gate_in = std::move(in);
  gate_out = std::move(out);
}

std::shared_ptr<RecorderRegistry::Slot> RecorderRegistry::enter(
    const protocol::ThreadId& thread_id) {
  std::lock_guard hold(mutex_);
  prune_locked();
  auto& slot = slots_[thread_id];
  if (!slot) slot = std::make_shared<Slot>();
  ++slot->users;
  return slot;
}

void RecorderRegistry::leave(const std::shared_ptr<Slot>& slot) {
  std::lock_guard hold(mutex_);
  --slot->users;
  slot->last_used = std::chrono::steady_clock::now();
}

void RecorderRegistry::forget_history(const protocol::ThreadId& thread_id) {
  std::lock_guard hold(mutex_);
  const auto found = slots_.find(thread_id);
  if (found == slots_.end() || !found->second->history) return;
  // A writer still at work keeps its own reference, but no later writer
  // takes this history over.
  found->second->history->forget();
  found->second->history.reset();
}

void RecorderRegistry::prune_locked() {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(slots_, [&](const auto& entry) {
    Slot& slot = *entry.second;
    if (slot.users != 0) return false;
    // Nobody holds the lease, so its fields may be read here.
    const bool writing =
        !slot.live.expired() || (slot.last_writer_end && !slot.last_writer_end->ended());
    if (slot.history && !writing && now - slot.last_used >= history_idle_after_) {
      slot.history.reset();  // the thread went idle
    }
    return !writing && !slot.history;
  });
}

runtime::Awaitable<RecorderRegistry::Lease> RecorderRegistry::lease(
    const protocol::ThreadId& thread_id) {
  Lease lease(this, enter(thread_id));
  // An aborted wait leaves the lease object to undo `enter`.
  const std::monostate token;
  const bool queued = co_await lease.slot_->gate_in.send(token);
  lease.holds_gate_ = queued;  // the gate's receiver lives in the slot: always true
  co_return lease;
}

runtime::Awaitable<void> RecorderRegistry::wait_for_idle_writers() {
  std::vector<protocol::ThreadId> thread_ids;
  {
    std::lock_guard hold(mutex_);
    for (const auto& entry : slots_) thread_ids.push_back(entry.first);
  }
  for (const protocol::ThreadId& thread_id : thread_ids) {
    auto held = co_await lease(thread_id);
    if (!held.live()) co_await held.previous_writer_ended();
  }
}

RecorderRegistry::Lease::Lease(Lease&& other) noexcept
    : registry_(other.registry_),
      slot_(std::move(other.slot_)),
      holds_gate_(std::exchange(other.holds_gate_, false)) {}

RecorderRegistry::Lease::~Lease() {
  if (!slot_) return;
  if (holds_gate_) slot_->gate_out.try_recv();
  registry_->leave(slot_);
}

std::optional<rollout::RolloutRecorder> RecorderRegistry::Lease::live() const {
  auto recorder = slot_->live.lock();
  if (recorder && recorder->is_stopped()) return std::nullopt;
  return recorder;
}

void RecorderRegistry::Lease::adopt(const rollout::RolloutRecorder& recorder) {
  slot_->live = rollout::RolloutRecorder::Weak(recorder);
  slot_->last_writer_end = recorder.writer_end();
  std::lock_guard hold(registry_->mutex_);
  slot_->history = recorder.kept_history();
}

std::shared_ptr<rollout::TranscriptHistory> RecorderRegistry::Lease::kept_history() const {
  std::lock_guard hold(registry_->mutex_);
  return slot_->history;
}

runtime::Awaitable<void> RecorderRegistry::Lease::previous_writer_ended() {
  auto end = slot_->last_writer_end;
  if (end) co_await end->wait();
}

}  // namespace tavolen::core::threads
