/*
 * Keeps each conversation thread as a transcript file plus a row in the session index, and joins
 * the two. Work on a transcript first finds the row, then takes the thread's lease from the shared
 * registry; under it the live recorder is used if there is one, otherwise the file is opened once
 * the previous writer has ended. A recorder opened that way is adopted before the lease goes, so
 * the next lease finds it. Listings and single-field lookups read the index alone. Archiving moves
 * the file, points the row at its new place and then marks the thread archived.
 */
#include "core/threads/thread_store.h"

#include <chrono>
#include <system_error>

#include "base/file.h"
#include "base/try.h"
#include "base/utf8.h"
#include "base/wall_clock.h"
#include "core/storage/app_state.h"
#include "core/storage/session_index.h"
#include "core/threads/archive_move.h"
#include "core/threads/thread_id.h"
#include "runtime/blocking_pool.h"

namespace tavolen::core::threads {
namespace {

namespace fs = std::filesystem;

// The form in which a path goes into an index row; resume, read_thread and move_to_archive build
// their path from that text again.
std::string path_text(const fs::path& path) { return base::to_lossy_utf8(path.native()); }

Error io(IoError error) { return Error::io(std::move(error)); }

// Names the file of a new thread only: id th_ab gives th_ab.jsonl in the sessions folder. Later
// work takes the path from the row, because archiving may have moved the file.
fs::path transcript_path(const fs::path& sessions_dir, const protocol::ThreadId& thread_id) {
  return sessions_dir / (thread_id.str() + ".jsonl");
}

// Starts a new transcript in `sessions_dir` as its thread's one writer.
runtime::Awaitable<std::expected<rollout::RolloutRecorder, IoError>> create_under_lease(
    RecorderRegistry& registry, const fs::path& sessions_dir, rollout::SessionMeta meta) {
  // Held until the coroutine ends, so the file is created and its recorder adopted under one
  // lease. When creation fails nothing is adopted.
  auto lease = co_await registry.lease(meta.thread_id);
  // Must come before the next line, which moves meta and its id away.
  fs::path path = transcript_path(sessions_dir, meta.thread_id);
  auto created = co_await rollout::RolloutRecorder::create(std::move(path), std::move(meta));
  if (created) lease.adopt(*created);
  co_return created;
}

// The head of a thread's transcript as its index row knows it: what a
// transcript whose meta line was lost (an empty file, a first line torn by a
// crash) is read with, and given again when it is next written. The store
// never writes base instructions into a head.
rollout::SessionMeta head_of(const storage::SessionIndexRow& row) {
  // The same fields that create_thread puts into a new head, so a head rebuilt from the row agrees
  // with the one that was lost.
  return rollout::SessionMeta{row.thread_id, row.source, row.created_at, std::nullopt, row.fork_of};
}

// Reads a transcript under its thread's lease: through the live writer,
// which reads between two of its writes (never half a line), or from the
// file once the last writer has ended.
runtime::Awaitable<std::expected<rollout::RolloutContents, IoError>> read_under_lease(
    RecorderRegistry::Lease& lease, fs::path path, rollout::SessionMeta head) {
  if (auto live = lease.live()) co_return co_await live->read_back(std::move(path));
  // With no live recorder, the last one may still be finishing its writes; reading before it ends
  // could miss its final lines.
  co_await lease.previous_writer_ended();
  // The closure owns its path and head, since it runs on a thread of the blocking pool, where the
  // file read does not hold up the executor.
  auto read = [path = std::move(path), head = std::move(head)] {
    return rollout::read_rollout_lines(path, head);
  };
  co_return co_await runtime::default_blocking_pool().run(std::move(read));
}

}  // namespace

// touches_ is built from the member db_, because the parameter has been moved from by then; db_
// must therefore stay declared before touches_.
ThreadStore::ThreadStore(fs::path sessions_dir, storage::Db db,
                         std::chrono::steady_clock::duration history_idle_after)
    : sessions_dir_(std::move(sessions_dir)),
      db_(std::move(db)),
      registry_(std::make_shared<RecorderRegistry>(history_idle_after)),
      touches_(db_) {}

// Not a coroutine itself: it hands on the awaitable of the touch queue, which lets touches that
// meet share a commit.
runtime::Awaitable<void> ThreadStore::touch(protocol::ThreadId thread_id,
                                            std::int64_t updated_at) const {
  return touches_.touch(std::move(thread_id), updated_at);
}

// Only fills in the row; create_thread stores it. Both times start out as the same clock reading,
// so a thread never touched has equal creation and update times.
storage::SessionIndexRow ThreadStore::new_thread_row(
    std::optional<std::string> title, const std::optional<protocol::ThreadId>& fork_of,
    std::string source) const {
  const protocol::ThreadId thread_id = new_thread_id();
  const std::int64_t created_at = base::wall_clock_ms();
  return storage::SessionIndexRow{
      thread_id,        path_text(transcript_path(sessions_dir_, thread_id)),
      created_at,       created_at,
      std::move(title), std::move(source),
      fork_of};
}

// Turns a missing row into a not-found error, for callers that cannot go on without one. The
// lookups further down answer nullopt instead.
std::expected<storage::SessionIndexRow, Error> ThreadStore::row_of(
    const protocol::ThreadId& thread_id) const {
  auto row = TRY(storage::SessionIndex(db_).get(thread_id));
  if (!row) return std::unexpected(Error::not_found("thread " + thread_id.str()));
  return std::move(*row);
}

runtime::Awaitable<std::expected<OpenThread, Error>> ThreadStore::create_thread(
    std::optional<std::string> title, std::optional<protocol::ThreadId> fork_of,
    std::string source) {
  storage::SessionIndexRow row = new_thread_row(std::move(title), fork_of, std::move(source));
  const protocol::ThreadId thread_id = row.thread_id;
  // Time and source are taken from the row so that head and index agree. fork_of was only copied
  // into the row, so it can still be moved here.
  rollout::SessionMeta meta{thread_id, row.source, row.created_at, std::nullopt,
                            std::move(fork_of)};
  auto created = co_await create_under_lease(*registry_, sessions_dir_, std::move(meta));
  if (!created) co_return std::unexpected(io(std::move(created).error()));
  // Only a thread whose transcript stands gets its row.
  CO_TRY(storage::SessionIndex(db_).upsert(row));
  co_return OpenThread{thread_id, std::move(*created)};
}

runtime::Awaitable<std::expected<OpenThread, Error>> ThreadStore::start_thread(
    std::optional<std::string> title, std::optional<protocol::ThreadId> fork_of,
    std::string source) {
  co_return co_await create_thread(std::move(title), std::move(fork_of), std::move(source));
}

// Gives the thread's one writer to whoever asks: a copy of the live recorder when there is one,
// otherwise a recorder reopened from the file and adopted.
runtime::Awaitable<std::expected<OpenThread, Error>> ThreadStore::resume(
    const protocol::ThreadId& thread_id) {
  // An unknown thread ends here, before any lease is taken. From here on the row, which lives in
  // the coroutine, supplies the id and the path, and the reference parameter is not used again.
  const storage::SessionIndexRow row = CO_TRY(row_of(thread_id));
  auto lease = co_await registry_->lease(row.thread_id);
  if (auto live = lease.live()) co_return OpenThread{row.thread_id, *live};

  co_await lease.previous_writer_ended();
  auto resumed = co_await rollout::RolloutRecorder::resume(fs::path(row.path), lease.kept_history(),
                                                           head_of(row));
  if (!resumed) co_return std::unexpected(io(std::move(resumed).error()));
  // Adopted before the next line moves the recorder out to the caller.
  lease.adopt(resumed->recorder);
  co_return OpenThread{row.thread_id, std::move(resumed->recorder)};
}

// Takes the same lease as resume but adopts no recorder, so reading alone does not make the thread
// live.
runtime::Awaitable<std::expected<rollout::RolloutContents, Error>> ThreadStore::read_thread(
    const protocol::ThreadId& thread_id) {
  const storage::SessionIndexRow row = CO_TRY(row_of(thread_id));
  auto lease = co_await registry_->lease(row.thread_id);
  auto contents = co_await read_under_lease(lease, fs::path(row.path), head_of(row));
  if (!contents) co_return std::unexpected(io(std::move(contents).error()));
  co_return std::move(*contents);
}

// A batch of one: append_notices gives exactly one result for each text, so front() is there to
// take.
runtime::Awaitable<std::expected<void, Error>> ThreadStore::append_items(
    const protocol::ThreadId& thread_id, std::string text) {
  std::vector<std::string> texts;
  texts.push_back(std::move(text));
  auto appending = append_notices(thread_id, std::move(texts));
  auto appended = co_await std::move(appending);
  co_return std::move(appended.front());
}

// results[i] belongs to texts[i] throughout. If the second of three texts cannot be recorded,
// results[1] holds its error, flushes[1] stays empty, and the first and third are still written
// and waited for.
runtime::Awaitable<std::vector<std::expected<void, Error>>> ThreadStore::append_notices(
    const protocol::ThreadId& thread_id, std::vector<std::string> texts) {
  std::vector<std::expected<void, Error>> results;
  results.reserve(texts.size());
  auto opened = co_await resume(thread_id);
  if (!opened) {
    // Without a recorder no text can be written, so each gets a copy of the same error; an empty
    // batch gives an empty answer.
    for (std::size_t i = 0; i < texts.size(); ++i)
      results.emplace_back(std::unexpected(opened.error()));
    co_return results;
  }
  // Refers into opened, which must stay alive until the last flush has been waited for.
  const rollout::RolloutRecorder& recorder = opened->recorder;
  // Every notice is queued with a flush behind it before any is waited for.
  std::vector<std::optional<rollout::RolloutRecorder::QueuedFlush>> flushes(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::vector<rollout::RolloutItem> notice{
        rollout::RolloutItem::AssistantMessage{std::move(texts[i])}};
    auto recorded = co_await recorder.record(std::move(notice));
    if (!recorded) {
      results.emplace_back(std::unexpected(io(std::move(recorded).error())));
      continue;
    }
    auto queued = co_await recorder.queue_flush();
    if (!queued) {
      results.emplace_back(std::unexpected(io(std::move(queued).error())));
      continue;
    }
    flushes[i].emplace(std::move(*queued));
    // Success for now; the loop below replaces it if the flush turns out to have failed.
    results.emplace_back();
  }
  for (std::size_t i = 0; i < flushes.size(); ++i) {
    auto& flush = flushes[i];
    // This text already has its error from the first loop.
    if (!flush.has_value()) continue;
    auto waiting = flush->written();
    auto written = co_await std::move(waiting);
    if (!written) results[i] = std::unexpected(io(std::move(written).error()));
  }
  co_return results;
}

runtime::Awaitable<void> ThreadStore::wait_for_writers() {
  co_await registry_->wait_for_idle_writers();
}

std::expected<ThreadPage, Error> ThreadStore::list_threads(
    std::optional<std::string_view> cursor, std::optional<std::uint32_t> limit) const {
  storage::SessionPage rows = TRY(storage::SessionIndex(db_).list(cursor, limit));
  ThreadPage page;
  page.threads.reserve(rows.rows.size());
  // Not const, so that id and title can be moved out of rows that are dropped afterwards.
  for (storage::SessionIndexRow& row : rows.rows) {
    page.threads.push_back(ThreadSummary{std::move(row.thread_id), std::move(row.title),
                                         row.created_at, row.updated_at});
  }
  page.next_cursor = std::move(rows.next_cursor);
  return page;
}

// The thread that app state names as live, if it still counts. No stored id, a malformed one, one
// without a row and an archived thread all give nullopt; only a failed read is an error.
std::expected<std::optional<LiveSegment>, Error> ThreadStore::live_segment() const {
  const std::optional<std::string> live_id = TRY(storage::AppState(db_).get(kLiveSegmentKey));
  if (!live_id) return std::nullopt;
  // The stored text is held to the form of a thread id before it names a row.
  auto thread_id = protocol::thread_id_of_form(*live_id);
  if (!thread_id) return std::nullopt;
  const std::optional<storage::SessionIndexRow> row =
      TRY(storage::SessionIndex(db_).get(*thread_id));
  if (!row) return std::nullopt;
  if (TRY(storage::SessionIndex(db_).is_archived(*thread_id))) return std::nullopt;
  return LiveSegment{std::move(*thread_id), row->updated_at};
}

std::expected<std::optional<std::int64_t>, Error> ThreadStore::updated_at_of(
    const protocol::ThreadId& thread_id) const {
  const auto row = TRY(storage::SessionIndex(db_).get(thread_id));
  if (!row) return std::nullopt;
  return row->updated_at;
}

// nullopt means either that the thread has no row or that it has no title; the caller cannot tell
// which.
std::expected<std::optional<std::string>, Error> ThreadStore::title_of(
    const protocol::ThreadId& thread_id) const {
  auto row = TRY(storage::SessionIndex(db_).get(thread_id));
  if (!row) return std::nullopt;
  return std::move(row->title);
}

std::expected<std::optional<std::string>, Error> ThreadStore::source_of(
    const protocol::ThreadId& thread_id) const {
  auto row = TRY(storage::SessionIndex(db_).get(thread_id));
  if (!row) return std::nullopt;
  return std::move(row->source);
}

std::expected<void, Error> ThreadStore::archive_thread(const protocol::ThreadId& thread_id) const {
  const auto row = TRY(storage::SessionIndex(db_).get(thread_id));
  // The next writer of an archived thread reads its transcript where it
  // now lies.
  registry_->forget_history(thread_id);
  // Comes before the archive mark: if the move fails, the error returns here and the thread is not
  // marked archived.
  if (row) TRY(move_to_archive(*row));
  return storage::SessionIndex(db_).archive(thread_id);
}

std::expected<void, Error> ThreadStore::move_to_archive(const storage::SessionIndexRow& row) const {
  std::error_code error;
  fs::path file(row.path);
  if (!fs::exists(file, error)) {
    // Appended to the whole name: th_ab.jsonl becomes th_ab.jsonl.gz. With neither form there,
    // nothing needs moving and the archive goes on.
    file += ".gz";  // the compressed form of the transcript
    if (!fs::exists(file, error)) return {};
  }
  if (!file.has_filename()) return {};

  const fs::path folder = sessions_dir_ / kArchivedSessionsDir;
  // The folder has to exist before fs::equivalent can compare it with the file's parent, and
  // before the move.
  TRY(base::create_private_directories(folder));
  // Archived once already: the file is where it belongs.
  if (fs::equivalent(file.parent_path(), folder, error)) return {};

  // The row is given the path this call returns, which need not carry the old file name.
  auto moved = move_to_free_name(file, folder);
  if (!moved) return std::unexpected(io(std::move(moved).error()));
  const fs::path destination = std::move(*moved);
  // Also brings the row up to date when the .gz form was the one found, as the new path then ends
  // in .gz.
  auto pointed = storage::SessionIndex(db_).update_path(row.thread_id, path_text(destination));
  if (!pointed) {
    // The row still names the old place: the file goes back there, so the
    // transcript is not lost to its thread.
    (void)rename_without_replacing(destination, file);
    // The caller gets the index error, and archive_thread stops before its mark.
    return std::unexpected(std::move(pointed).error());
  }
  return {};
}

}  // namespace tavolen::core::threads
