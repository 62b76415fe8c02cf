#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "core/rollout/read_rollout.h"
#include "core/rollout/rollout_item.h"
#include "core/rollout/session_meta.h"
#include "core/rollout/transcript_stamp.h"

namespace tavolen::core::rollout {

// A thread's conversation as its transcript holds it, kept in memory beside
// the file so that a turn does not read and parse the whole transcript
// again. It holds the header and every item but the model requests (whose
// bodies only the transcript keeps; no prompt reads them back).
//
// The writer of the transcript appends each item once its line is in the
// file, so the items never run ahead of the file. When the writer ends, the
// file's stamp is kept if the file grew by exactly what the writer wrote;
// a later writer may take the history over instead of reading the file
// only while the file still has that stamp. A failed write, a file changed
// by anyone else, or `forget` make the history unusable for a later writer,
// which then reads the file again.
//
// Shared between the writer task (on blocking-pool threads) and whoever
// reads it: every member is behind one mutex.
class TranscriptHistory {
 public:
  TranscriptHistory(SessionMeta meta, std::vector<RolloutItem> items);

  // The header and the items so far.
  RolloutContents snapshot() const;

  // A writer starts appending to the file as it stands at `stamp`.
  void begin_writing(const TranscriptStamp& stamp);
  // One item whose line of `bytes` bytes is in the file now.
  void append(RolloutItem item, std::size_t bytes);
  // The writer ended with the file at `stamp` (none when unknown).
  void end_writing(const std::optional<TranscriptStamp>& stamp);
  // A write failed: the file may hold what the history does not.
  void write_failed();
  // The thread's transcript is moved or gone: a later writer reads it anew.
  void forget();

  // True when a new writer may use this history for the file at `stamp`.
  bool still_describes(const TranscriptStamp& stamp) const;

 private:
  mutable std::mutex mutex_;
  SessionMeta meta_;
  std::vector<RolloutItem> items_;
  // While a writer appends: the file it writes and the size it should have.
  std::optional<TranscriptStamp> writing_;
  // Once the writer ended cleanly: the file as it left it.
  std::optional<TranscriptStamp> settled_;
  bool usable_ = true;
};

}  // namespace tavolen::core::rollout
