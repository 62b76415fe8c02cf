#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/storage/db.h"
#include "core/storage/read_budget.h"
#include "protocol/ids.h"

namespace tavolen::core::stream {

inline constexpr std::string_view kProjectedEpisodicMark = "stream_projected_episodic_hwm";

// How long reading one page of the stream may take, and what a read that
// ran past it is answered with: a page of very long turns must not keep
// the interface waiting without end.
inline constexpr std::chrono::milliseconds kStreamReadBudget{2000};
inline constexpr const char* kStreamReadTookTooLong = "reading the stream took too long";

// One activity-stream entry, with the turn's text and the thread's title
// joined in where they exist.
struct StreamEntry {
  std::int64_t seq = 0;
  std::int64_t ts = 0;  // milliseconds since the Unix epoch
  std::string kind;     // "user_turn", "assistant_turn" or "proactive"
  protocol::ThreadId thread_id;
  std::optional<std::int64_t> turn_index;
  std::optional<std::string> content;
  std::optional<std::string> thread_title;

  friend bool operator==(const StreamEntry&, const StreamEntry&) = default;
};

// One page of the stream, oldest entry first, and the `before_seq` that
// reads the next older page when there is one.
struct StreamPage {
  std::vector<StreamEntry> entries;
  std::optional<std::int64_t> next_before_seq;
};

// The globally ordered list of what happened in the conversations. Each
// operation holds the database lock for all of its statements (so a read-back
// or a projection sees no other task's statement in between) but opens no
// transaction.
class StreamStore {
 public:
  explicit StreamStore(storage::Db db) : db_(std::move(db)) {}

  // Records a turn once; recording the same thread and turn again returns
  // the first entry's seq, time and kind with the content given now.
  std::expected<StreamEntry, Error> record_stream_entry(std::int64_t ts, std::string_view kind,
                                                        const protocol::ThreadId& thread_id,
                                                        std::int64_t turn_index,
                                                        std::string_view content) const;

  // Entries with a smaller seq than `before_seq` (all when absent), newest
  // `limit` of them, leaving out archived threads. Read on a connection of
  // its own (the last committed state), without the lock, within the read
  // budget: past it, the read stops with kStreamReadTookTooLong.
  std::expected<StreamPage, Error> select_stream_entry_rows(std::optional<std::int64_t> before_seq,
                                                            std::uint32_t limit) const;

  // The entries that exist for the given numbers, in the order of the list
  // (repeats included); archived threads are not left out.
  std::expected<std::vector<StreamEntry>, Error> entries_by_seq(
      const std::vector<std::int64_t>& seqs) const;

  // Gives every episodic user or assistant turn above the stored high-water
  // mark that has no entry yet an entry; returns how many were inserted.
  // The entries are committed in transactions of `batch_rows` inserts (one
  // sync per batch instead of one per row). A failure keeps what was
  // inserted before it; the mark is raised only after the whole run, so a
  // run that failed or was killed is taken up again by the next one, which
  // skips the turns that have their entry.
  std::expected<std::int64_t, Error> project_episodic_into_stream(
      std::size_t batch_rows = kProjectionBatchRows) const;

  static constexpr std::size_t kProjectionBatchRows = 4096;

  void set_read_budget(storage::ReadBudget budget) { read_budget_ = std::move(budget); }

 private:
  storage::Db db_;
  storage::ReadBudget read_budget_{kStreamReadBudget};
};

}  // namespace tavolen::core::stream
