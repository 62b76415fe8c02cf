#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "code-mode/scene.h"
#include "runtime/broadcast.h"
#include "runtime/executor.h"
#include "runtime/wait_list.h"

namespace tavolen::core::code_mode {

// A receiver of the store's change channel keeps this many unread cell ids
// before it loses the oldest.
inline constexpr std::size_t kCellChangeCapacity = 64;

enum class CellStatus { kRunning, kDone, kFailed };

// "running", "done", "failed".
std::string_view to_string(CellStatus status);

// The latest state of one cell: done carries a scene, failed an error,
// running neither.
struct CellRecord {
  std::string code;
  std::optional<tavolen::code_mode::Scene> scene;
  std::optional<std::string> error;
  CellStatus status = CellStatus::kRunning;
  friend bool operator==(const CellRecord&, const CellRecord&) = default;
};

// How long a wait may last: `fallback` when none is asked for, at least 1 ms
// and at most `longest`.
struct WaitLimits {
  std::chrono::milliseconds fallback{30000};
  std::chrono::milliseconds longest{120000};
};

// The broker of code-mode cells. The model's exec marks a cell running, the
// interface runs it and reports its scene or error, and the model's wait
// follows the cell until it settles. Nothing runs here and nothing is
// written to disk; records live until the process ends.
//
// Copies share one state: the cell map behind one lock, the coroutines
// waiting for a change and the change channel of cell ids. The lock is never
// held while waiters are woken or ids announced, so whoever is woken or told
// sees the new state. A wait parks its coroutine and holds no thread, so any
// number of waits never keep a report from being served.
class CodeModeStore {
 public:
  explicit CodeModeStore(WaitLimits limits = {});

  // The cell becomes running with the new code, its scene and error gone.
  void exec(const std::string& cell_id, std::string code) const;
  // A known cell becomes done with the scene; an unknown id changes and
  // announces nothing.
  void report(const std::string& cell_id, tavolen::code_mode::Scene scene) const;
  // A known cell becomes failed with the error; an unknown id changes and
  // announces nothing.
  void report_error(const std::string& cell_id, std::string error) const;

  // A copy of the cell's record; none for an id never given to exec.
  std::optional<CellRecord> get(const std::string& cell_id) const;

  // Waits until the cell is done or failed, or until the time-out ends, and
  // gives a copy of its record then (still running at the deadline). A
  // re-exec while waiting is followed to its own end. "no such cell: {id}"
  // (not found) for an id never given to exec. The deadline is a timer of the calling
  // coroutine's executor; cancelling the coroutine ends the wait at once.
  runtime::Awaitable<std::expected<CellRecord, base::Error>> wait(
      std::string cell_id, std::optional<std::uint64_t> timeout_ms) const;

  // The wait's length for an asked time-out, clamped by the limits.
  std::chrono::milliseconds wait_time(std::optional<std::uint64_t> timeout_ms) const;

  // A record as the wait tool answers it: {cell_id, status, scene, error}.
  static nlohmann::json wait_answer(std::string_view cell_id, const CellRecord& record);

  runtime::BroadcastReceiver<std::string> subscribe() const { return state_->changes.subscribe(); }

  // How many waits are parked for a change right now.
  std::size_t parked_waits() const;

 private:
  struct State {
    std::mutex mutex;
    std::map<std::string, CellRecord, std::less<>> cells;
    std::uint64_t changes_seen = 0;  // counts every change, so a waiter misses none
    std::size_t parked = 0;
    runtime::detail::WaitList waiters;
    runtime::BroadcastSender<std::string> changes;
  };

  struct ParkedCount;

  // Records a change made under the lock: waiters are woken and the id
  // announced after it is released.
  template <class Change>
  void change(const std::string& cell_id, Change change_locked) const;

  WaitLimits limits_;
  std::shared_ptr<State> state_;
};

}  // namespace tavolen::core::code_mode
