/*
 * Keeps code cells and their results in memory and lets callers wait until a cell has left the
 * running state. exec, report and report_error all go through change, which edits the cells under
 * the mutex, raises a change counter, wakes the parked waits and then broadcasts the cell's id. A
 * wait notes the counter while it looks at its cell, parks until the counter moves or its deadline
 * passes, and looks again.
 */
#include "core/code_mode/code_mode_store.h"

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/own_strand.h"

namespace tavolen::core::code_mode {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Parks until a change after `seen` or the deadline, whichever comes first;
// true when woken by a change. The two race on a strand of their own, so
// the loser's cancellation never runs beside the winner's completion.
template <class State>
runtime::Awaitable<bool> race_change_and_deadline(std::shared_ptr<State> state, std::uint64_t seen,
                                                  Clock::time_point deadline) {
  using namespace asio::experimental::awaitable_operators;
  // Takes the executor this coroutine runs on, which under woken_before is the race's own strand.
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto changed = runtime::detail::park(state, state->mutex, state->waiters,
                                       [state, seen] { return state->changes_seen != seen; });
  auto timed_out = timer.async_wait(asio::use_awaitable);
  auto first = std::move(changed) || std::move(timed_out);
  auto winner = co_await std::move(first);
  // Index 0 is the left operand, the change; index 1 is the timer.
  co_return winner.index() == 0;
}

template <class State>
runtime::Awaitable<bool> woken_before(std::shared_ptr<State> state, std::uint64_t seen,
                                      Clock::time_point deadline) {
  auto race = race_change_and_deadline(std::move(state), seen, deadline);
  auto raced = runtime::on_own_strand(std::move(race));
  co_return co_await std::move(raced);
}

}  // namespace

// Counts a wait while it is parked, however it ends.
struct CodeModeStore::ParkedCount {
  // Takes the mutex itself, so it must not be created or destroyed while the same thread holds it.
  explicit ParkedCount(State& state) : state(state) {
    std::lock_guard hold(state.mutex);
    ++state.parked;
  }
  ~ParkedCount() {
    std::lock_guard hold(state.mutex);
    --state.parked;
  }
  State& state;
};

std::size_t CodeModeStore::parked_waits() const {
  std::lock_guard hold(state_->mutex);
  return state_->parked;
}

std::string_view to_string(CellStatus status) {
  switch (status) {
    case CellStatus::kRunning:
      return "running";
    case CellStatus::kDone:
      return "done";
    case CellStatus::kFailed:
      return "failed";
  }
  // Reached only for a value outside the enumeration.
  return "running";
}

CodeModeStore::CodeModeStore(WaitLimits limits)
    : limits_(limits), state_(std::make_shared<State>()) {
  // The first receiver is dropped at once: the store keeps none.
  state_->changes = runtime::broadcast<std::string>({}, kCellChangeCapacity).first;
}

// `change_locked` runs with the mutex held and returns whether it altered anything; on false
// nobody is woken and nothing is broadcast. It must not call back into the store's public methods,
// as those lock the same mutex.
template <class Change>
void CodeModeStore::change(const std::string& cell_id, Change change_locked) const {
  {
    // Declared ahead of the lock and so destroyed after it: whatever wake_all gathers here
    // outlives the hold on the mutex.
    runtime::detail::Wakeups wakeups;
    std::lock_guard hold(state_->mutex);
    if (!change_locked(state_->cells)) return;
    ++state_->changes_seen;
    state_->waiters.wake_all(wakeups);
  }
  // Sent with the mutex free. Two changes at once may therefore broadcast in the other order than
  // they were made, so an id tells that a cell changed, not what its state is.
  state_->changes.send(cell_id);
}

void CodeModeStore::exec(const std::string& cell_id, std::string code) const {
  change(cell_id, [&](auto& cells) {
    // Running a known id again replaces the whole record, so the earlier scene or error is gone
    // and waits on that cell go on waiting for the new run.
    cells.insert_or_assign(
        cell_id, CellRecord{std::move(code), std::nullopt, std::nullopt, CellStatus::kRunning});
    return true;
  });
}

void CodeModeStore::report(const std::string& cell_id, tavolen::code_mode::Scene scene) const {
  change(cell_id, [&](auto& cells) {
    const auto cell = cells.find(cell_id);
    // A report for a cell that was not started is dropped without a sign to the caller.
    if (cell == cells.end()) return false;
    cell->second.status = CellStatus::kDone;
    cell->second.scene = std::move(scene);
    // A finished record holds a scene or an error, not both; report_error clears the other side in
    // the same way.
    cell->second.error.reset();
    return true;
  });
}

void CodeModeStore::report_error(const std::string& cell_id, std::string error) const {
  change(cell_id, [&](auto& cells) {
    const auto cell = cells.find(cell_id);
    if (cell == cells.end()) return false;
    cell->second.status = CellStatus::kFailed;
    cell->second.error = std::move(error);
    cell->second.scene.reset();
    return true;
  });
}

std::optional<CellRecord> CodeModeStore::get(const std::string& cell_id) const {
  std::lock_guard hold(state_->mutex);
  const auto cell = state_->cells.find(cell_id);
  if (cell == state_->cells.end()) return std::nullopt;
  // A copy, so the caller can read it without the mutex while the cell changes on.
  return cell->second;
}

std::chrono::milliseconds CodeModeStore::wait_time(std::optional<std::uint64_t> timeout_ms) const {
  if (!timeout_ms) return limits_.fallback;
  const auto longest =
      static_cast<std::uint64_t>(std::max<std::int64_t>(limits_.longest.count(), 1));
  // With a longest wait of 60000 ms, a request of 0 becomes 1 and 90000 becomes 60000. `longest`
  // is at least 1 because std::clamp needs its lower bound not to exceed the upper. The fallback
  // above is used as configured, without this clamping.
  return std::chrono::milliseconds(std::clamp<std::uint64_t>(*timeout_ms, 1, longest));
}

runtime::Awaitable<std::expected<CellRecord, base::Error>> CodeModeStore::wait(
    std::string cell_id, std::optional<std::uint64_t> timeout_ms) const {
  const auto deadline = Clock::now() + wait_time(timeout_ms);
  // The coroutine's own share keeps the mutex and the cells alive while it is parked; the loop
  // below does not touch the store itself.
  const auto state = state_;
  for (bool time_left = true;;) {
    std::uint64_t seen = 0;
    {
      std::lock_guard hold(state->mutex);
      const auto cell = state->cells.find(cell_id);
      if (cell == state->cells.end()) {
        co_return std::unexpected(base::Error::not_found("no such cell: " + cell_id));
      }
      // Running out of time is not an error: the caller gets the record as it stands, possibly
      // still running. The look at the cell comes first, so a result that arrives together with
      // the deadline is still delivered.
      if (cell->second.status != CellStatus::kRunning || !time_left || Clock::now() >= deadline) {
        co_return cell->second;
      }
      // Read under the same lock as the status. If it were read later, a report in between would
      // already be counted, and the wait would sleep through it until the deadline.
      seen = state->changes_seen;
    }
    // Lives for one turn of the loop, so its destructor has released the mutex before the next
    // turn locks it.
    const ParkedCount parked(*state);
    auto woken = woken_before(state, seen, deadline);
    // The counter covers all cells, so another cell's change wakes this wait too; it then finds
    // its own cell still running and parks again with the same deadline.
    time_left = co_await std::move(woken);
  }
}

nlohmann::json CodeModeStore::wait_answer(std::string_view cell_id, const CellRecord& record) {
  // "scene" and "error" are present in every answer, as null where the record has none.
  return {{"cell_id", cell_id},
          {"status", to_string(record.status)},
          {"scene", record.scene ? record.scene->serialize() : nlohmann::json(nullptr)},
          {"error", record.error ? nlohmann::json(*record.error) : nlohmann::json(nullptr)}};
}

}  // namespace tavolen::core::code_mode
