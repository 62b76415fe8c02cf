#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/rollout/read_rollout.h"
#include "core/rollout/rollout_command.h"
#include "core/rollout/rollout_item.h"
#include "core/rollout/session_meta.h"
#include "core/rollout/transcript_file.h"
#include "core/rollout/transcript_history.h"
#include "core/rollout/writer_end.h"
#include "runtime/executor.h"
#include "runtime/mpsc.h"

namespace tavolen::core::rollout {

// Commands that may wait for the writer before `record` and `flush` wait.
inline constexpr std::size_t kRolloutChannelCapacity = 256;

inline constexpr std::string_view kWriterStopped = "rollout writer stopped";
inline constexpr std::string_view kWriterDroppedAck = "rollout writer dropped ack";

// The handle through which a transcript grows. One background writer task
// owns the open file and appends one line per recorded item; holders queue
// items and flush requests over a bounded channel and never touch the file.
//
// Copies share the writer. Once the last copy is gone the writer carries out
// what is still queued and ends. After a failed write the writer ends at
// once: nothing more is written (so no line follows a torn one), everything
// still queued is dropped and later calls fail with "rollout writer stopped".
class RolloutRecorder {
  struct Shared;

 public:
  struct Resumed;

  // Starts a new transcript at `path`: makes the missing parent directories,
  // creates (or truncates) the file, writes the meta line and starts the
  // writer. The file work runs on the blocking pool.
  static runtime::Awaitable<std::expected<RolloutRecorder, IoError>> create(
      std::filesystem::path path, SessionMeta meta);

  // Reopens an existing transcript for appending. The history `known` (kept
  // from the file's last writer) is taken over when it still describes the
  // file; otherwise the transcript is read whole. A transcript without a
  // meta line (empty, or its first line torn) is given `known_head` as its
  // meta line, appended after what it holds, so that it reads on its own
  // again (without a known head it is refused, as read_rollout_lines does).
  // A gzip-compressed transcript is refused (kind unsupported): lines
  // appended to it would stand unreadable after the compressed data.
  static runtime::Awaitable<std::expected<Resumed, IoError>> resume(
      std::filesystem::path path, std::shared_ptr<TranscriptHistory> known = nullptr,
      std::optional<SessionMeta> known_head = std::nullopt);

  // Starts the writer task for an open file. Never fails. With a history,
  // the writer appends every item it writes to it.
  static RolloutRecorder spawn(const runtime::Executor& executor, TranscriptFile file,
                               std::filesystem::path path,
                               std::shared_ptr<TranscriptHistory> history = nullptr);

  // Queues the items; returns once they are queued, before anything is
  // written. An item whose JSON nests deeper than the reader accepts is
  // refused (kind invalid-input) and nothing of the list is queued.
  runtime::Awaitable<std::expected<void, IoError>> record(std::vector<RolloutItem> items) const;

  // Waits until everything queued before it has been written. Fails (kind
  // broken-pipe) when the writer had stopped, or stopped before reaching
  // the request, as it does after a failed write: a success means every
  // line queued before it is in the file.
  runtime::Awaitable<std::expected<void, IoError>> flush() const;

  // A flush that was queued without waiting for it.
  class QueuedFlush {
   public:
    explicit QueuedFlush(runtime::OneshotReceiver<std::monostate> ack) : ack_(std::move(ack)) {}
    // Waits as flush() does, with the same answers.
    runtime::Awaitable<std::expected<void, IoError>> written();

   private:
    runtime::OneshotReceiver<std::monostate> ack_;
  };
  // Queues a flush and returns once it is queued. Records each followed by
  // a queued flush reach the writer together, are written in one trip of
  // it, and can then be waited for one by one, in order.
  runtime::Awaitable<std::expected<QueuedFlush, IoError>> queue_flush() const;

  // Reads the transcript at `path` (the file this writer appends to, maybe
  // under a newer name) once everything queued before has been written.
  runtime::Awaitable<std::expected<RolloutContents, IoError>> read_back(
      std::filesystem::path path) const;

  // The header and the items written so far (every item but the model
  // requests), once everything queued before has been written: from the
  // history kept in memory, without reading the file. A writer spawned
  // without a history reads the transcript at its path instead.
  runtime::Awaitable<std::expected<RolloutContents, IoError>> history() const;

  // The history this writer keeps, if any, for the thread's next writer.
  const std::shared_ptr<TranscriptHistory>& kept_history() const { return shared_->history; }

  const std::filesystem::path& path() const { return shared_->path; }

  // True once the writer has ended.
  bool is_stopped() const { return shared_->sender.is_closed(); }

  // The writer's end signal, for whoever decides who writes the file next.
  const std::shared_ptr<WriterEnd>& writer_end() const { return shared_->end; }

  // A reference that does not keep the writer going.
  class Weak {
   public:
    Weak() = default;
    explicit Weak(const RolloutRecorder& recorder) : shared_(recorder.shared_) {}
    // The recorder while any handle of it is still held.
    std::optional<RolloutRecorder> lock() const {
      if (auto shared = shared_.lock()) return RolloutRecorder(std::move(shared));
      return std::nullopt;
    }
    bool expired() const { return shared_.expired(); }

   private:
    std::weak_ptr<Shared> shared_;
  };

 private:
  struct Shared {
    std::filesystem::path path;
    runtime::Sender<RolloutCommand> sender;
    std::shared_ptr<WriterEnd> end;
    std::shared_ptr<TranscriptHistory> history;
  };
  explicit RolloutRecorder(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  runtime::Awaitable<std::expected<void, IoError>> send(RolloutCommand command) const;

  std::shared_ptr<Shared> shared_;
};

struct RolloutRecorder::Resumed {
  RolloutRecorder recorder;
  std::shared_ptr<TranscriptHistory> history;  // what the transcript held, kept up to date
};

}  // namespace tavolen::core::rollout
