#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/rollout/rollout_recorder.h"
#include "protocol/ids.h"
#include "runtime/executor.h"
#include "runtime/mpsc.h"

namespace tavolen::core::threads {

// Keeps every thread to one writer. Whoever creates, reopens, appends to or
// reads a thread's transcript first takes the thread's lease: one task at a
// time per thread. Under the lease the live recorder (one whose writer still
// runs) is shared instead of a second one being opened, so two writers
// never append to, or overwrite, the same file. A new writer is opened only
// after the previous writer of the thread has ended.
//
// Beside the writer the registry keeps the thread's history (its items in
// memory), so the next writer need not read the transcript again. A history
// is dropped once its thread has gone `history_idle_after` without a lease
// (looked at whenever a lease is taken), or at once by `forget_history`.
class RecorderRegistry {
 public:
  class Lease;

  explicit RecorderRegistry(
      std::chrono::steady_clock::duration history_idle_after = std::chrono::minutes(10))
      : history_idle_after_(history_idle_after) {}

  // Waits for the thread's lease.
  runtime::Awaitable<Lease> lease(const protocol::ThreadId& thread_id);

  // Drops the thread's history: its next writer reads the transcript.
  void forget_history(const protocol::ThreadId& thread_id);

  // Waits until the writers of every thread without a recorder in use have
  // ended.
  runtime::Awaitable<void> wait_for_idle_writers();

 private:
  struct Slot {
    Slot();
    // A queue of one: holding the lease is having the single item queued.
    runtime::Sender<std::monostate> gate_in;
    runtime::Receiver<std::monostate> gate_out;
    // Guarded by the lease.
    rollout::RolloutRecorder::Weak live;
    std::shared_ptr<rollout::WriterEnd> last_writer_end;
    // Guarded by the registry's mutex: tasks that hold or wait for the lease,
    // the history kept between writers and when the last lease was let go.
    std::size_t users = 0;
    std::shared_ptr<rollout::TranscriptHistory> history;
    std::chrono::steady_clock::time_point last_used;
  };

  std::shared_ptr<Slot> enter(const protocol::ThreadId& thread_id);
  void leave(const std::shared_ptr<Slot>& slot);
  // Drops the slots nobody uses any more; called with the mutex held.
  void prune_locked();

  const std::chrono::steady_clock::duration history_idle_after_;
  std::mutex mutex_;
  std::unordered_map<protocol::ThreadId, std::shared_ptr<Slot>> slots_;
};

class RecorderRegistry::Lease {
 public:
  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&&) = delete;
  Lease(const Lease&) = delete;
  ~Lease();

  // The thread's recorder whose writer still runs, if any.
  std::optional<rollout::RolloutRecorder> live() const;

  // Makes `recorder` the thread's live recorder, and its history the
  // thread's.
  void adopt(const rollout::RolloutRecorder& recorder);

  // The history the thread's last writer kept, if any.
  std::shared_ptr<rollout::TranscriptHistory> kept_history() const;

  // Waits until the thread's last writer has ended; call before a new
  // writer is opened.
  runtime::Awaitable<void> previous_writer_ended();

 private:
  friend class RecorderRegistry;
  Lease(RecorderRegistry* registry, std::shared_ptr<Slot> slot)
      : registry_(registry), slot_(std::move(slot)) {}

  RecorderRegistry* registry_;
  std::shared_ptr<Slot> slot_;
  bool holds_gate_ = false;
};

}  // namespace tavolen::core::threads
