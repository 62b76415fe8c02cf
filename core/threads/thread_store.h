#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/rollout/read_rollout.h"
#include "core/rollout/rollout_recorder.h"
#include "core/storage/db.h"
#include "core/storage/session_index_row.h"
#include "core/threads/live_segment.h"
#include "core/threads/recorder_registry.h"
#include "core/threads/session_touches.h"
#include "core/threads/thread_summary.h"
#include "protocol/ids.h"
#include "runtime/executor.h"

namespace tavolen::core::threads {

// A thread together with the recorder through which its transcript grows.
struct OpenThread {
  protocol::ThreadId thread_id;
  rollout::RolloutRecorder recorder;
};

// Conversation threads: a row of the session index plus a transcript in
// `sessions_dir`. Only this store writes new index rows. Copies share the
// database handle and the recorder registry, through which every writer of
// a transcript is made: a thread has one writer at a time, so lines of
// create, resume and append never overwrite or tear each other.
//
// A thread's items are kept in memory from its first reopening on (beside
// its writer, see RecorderRegistry), so that a turn reads its history without
// parsing the transcript; `history_idle_after` without use drops them.
class ThreadStore {
 public:
  ThreadStore(std::filesystem::path sessions_dir, storage::Db db,
              std::chrono::steady_clock::duration history_idle_after = std::chrono::minutes(10));

  const std::filesystem::path& sessions_dir() const { return sessions_dir_; }

  // A new thread: a fresh id, its transcript holding the meta line, and an
  // index row with created_at = updated_at = now.
  runtime::Awaitable<std::expected<OpenThread, Error>> create_thread(
      std::optional<std::string> title, std::optional<protocol::ThreadId> fork_of,
      std::string source);
  runtime::Awaitable<std::expected<OpenThread, Error>> start_thread(
      std::optional<std::string> title, std::optional<protocol::ThreadId> fork_of,
      std::string source);

  // The thread's recorder for appending: the one in use when the thread has
  // a writer already, else one reopening its transcript (read only when the
  // history kept in memory no longer describes the file). A gzip-compressed
  // transcript is refused.
  runtime::Awaitable<std::expected<OpenThread, Error>> resume(const protocol::ThreadId& thread_id);

  // The thread's header and items; the transcript is left untouched.
  runtime::Awaitable<std::expected<rollout::RolloutContents, Error>> read_thread(
      const protocol::ThreadId& thread_id);

  // Appends one assistant message (a notice) and waits until it is written.
  runtime::Awaitable<std::expected<void, Error>> append_items(const protocol::ThreadId& thread_id,
                                                              std::string text);
  // Appends each text as an assistant message (a notice), in order, and
  // waits until they are written: one result per text, as append_items
  // would give it, a success meaning that the text and every one before it
  // are in the transcript. They reach the writer together: many notices take
  // one trip of it, not one each.
  runtime::Awaitable<std::vector<std::expected<void, Error>>> append_notices(
      const protocol::ThreadId& thread_id, std::vector<std::string> texts);

  // Sets the thread's update time in the index, written together with the
  // touches that meet it (see SessionTouches); resumes once it is committed.
  runtime::Awaitable<void> touch(protocol::ThreadId thread_id, std::int64_t updated_at) const;

  // Waits until every writer whose recorders have all been dropped has
  // written what was queued and closed its file (for an orderly exit).
  runtime::Awaitable<void> wait_for_writers();

  std::expected<ThreadPage, Error> list_threads(std::optional<std::string_view> cursor,
                                                std::optional<std::uint32_t> limit) const;
  std::expected<std::optional<LiveSegment>, Error> live_segment() const;
  std::expected<std::optional<std::int64_t>, Error> updated_at_of(
      const protocol::ThreadId& thread_id) const;
  std::expected<std::optional<std::string>, Error> title_of(
      const protocol::ThreadId& thread_id) const;
  std::expected<std::optional<std::string>, Error> source_of(
      const protocol::ThreadId& thread_id) const;

  // Moves the transcript into "archived_sessions" (under a free name when
  // its own is taken there) and marks the row archived. An id without a row
  // changes nothing.
  std::expected<void, Error> archive_thread(const protocol::ThreadId& thread_id) const;

 private:
  // The index row of a thread about to be created: a fresh id, its
  // transcript's path, created and updated now.
  storage::SessionIndexRow new_thread_row(std::optional<std::string> title,
                                          const std::optional<protocol::ThreadId>& fork_of,
                                          std::string source) const;
  std::expected<storage::SessionIndexRow, Error> row_of(const protocol::ThreadId& thread_id) const;
  std::expected<void, Error> move_to_archive(const storage::SessionIndexRow& row) const;

  std::filesystem::path sessions_dir_;
  storage::Db db_;
  std::shared_ptr<RecorderRegistry> registry_;
  SessionTouches touches_;
};

inline constexpr const char* kArchivedSessionsDir = "archived_sessions";

}  // namespace tavolen::core::threads
