/*
 * Tests ThreadStore against a real SQLite database and real transcripts in a temporary folder,
 * comparing its answers with the index rows and with the files' own contents. The fixture opens
 * the database and a store over it, and runs the store's coroutines to their end from plain test
 * bodies. Rows, triggers and damaged transcripts are often put in place behind the store's back,
 * so that one cause at a time decides the result. Recorders are dropped early in most helpers, and
 * a test that edits or compares a transcript across writers waits for those writers first.
 */
#include "core/threads/thread_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/rollout/io_error_kind.h"
#include "core/rollout/rollout_line_writer.h"
#include "core/storage/app_state.h"
#include "core/storage/session_index.h"
#include "core/storage/statement.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/gzip_text.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::threads {
namespace {

namespace fs = std::filesystem;
using protocol::ThreadId;
using rollout::RolloutItem;
using runtime::Awaitable;

RolloutItem user(std::string text) { return RolloutItem::UserMessage{std::move(text)}; }
RolloutItem notice(std::string text) { return RolloutItem::AssistantMessage{std::move(text)}; }

// A list of user messages (built by a call: g++ 12 cannot build a braced
// list of them inside a coroutine's co_await).
template <class... Texts>
std::vector<RolloutItem> users(Texts... texts) {
  // The fold runs over the comma operator, which works from left to right, so the list keeps the
  // order of the arguments.
  std::vector<RolloutItem> list;
  (list.push_back(user(std::string(std::move(texts)))), ...);
  return list;
}

// Goes through the encoder used for rollout lines, so a comparison with it checks which meta was
// written and that nothing else stands in the file, not the spelling of the JSON.
std::string meta_line(const rollout::SessionMeta& meta) {
  return rollout::encode_rollout_line(rollout::RolloutLine{meta}) + "\n";
}

// The thread id of an opened thread (its recorder dropped), or the error.
Awaitable<std::expected<ThreadId, Error>> id_of(Awaitable<std::expected<OpenThread, Error>> work) {
  // The opened thread lives in this coroutine, so its recorder goes when the coroutine ends. The
  // writer may then still have work to finish, which is what wait_for_writers waits for.
  auto opened = co_await std::move(work);
  if (!opened) co_return std::unexpected(std::move(opened).error());
  co_return opened->thread_id;
}

class ThreadStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::Db::open(dir_.path() / "tavolen.db");
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    db_ = std::make_unique<storage::Db>(std::move(*opened));
    // The store works on the same database as db_, so rows and triggers that a test adds through
    // db_ are what the store meets.
    store_ = std::make_unique<ThreadStore>(sessions_, *db_);
  }

  template <class T>
  T run(Awaitable<T> work) {
    // Blocks the test's own thread until the coroutine is done. Code that is itself a coroutine
    // uses co_await on the store instead.
    return runtime_.block_on(std::move(work));
  }

  void TearDown() override {
    // No writer may still be at work when the runtime goes.
    run(store_->wait_for_writers());
  }

  // A new thread whose recorder is dropped at once.
  ThreadId create(std::optional<std::string> title = std::nullopt, std::string source = "app",
                  std::optional<ThreadId> fork_of = std::nullopt) {
    auto created =
        run(id_of(store_->create_thread(std::move(title), std::move(fork_of), std::move(source))));
    // A helper that returns a value cannot use ASSERT, which returns nothing. It records the
    // failure and hands back a default id, so the test goes on and may fail again further down.
    EXPECT_TRUE(created.has_value()) << created.error().to_string();
    return created.value_or(ThreadId());
  }

  storage::SessionIndexRow row(const ThreadId& id) {
    // A failed lookup and a missing row both end up as an empty optional here, so the message
    // below covers either case.
    auto stored = storage::SessionIndex(*db_).get(id).value_or(std::nullopt);
    EXPECT_TRUE(stored) << "no index row for " << id.str();
    return stored.value_or(storage::SessionIndexRow{});
  }

  // Used to plant triggers that make chosen writes of the store fail, which is how the tests reach
  // its error paths without a broken disk or database.
  void sql(const std::string& statement) {
    const auto ran = db_->with_connection(
        [&](sqlite3* connection) { return storage::execute(connection, statement); });
    EXPECT_TRUE(ran.has_value()) << ran.error().to_string();
  }

  std::vector<RolloutItem> items_of(const ThreadId& id) {
    auto read = run(store_->read_thread(id));
    EXPECT_TRUE(read.has_value()) << read.error().to_string();
    return read ? read->items : std::vector<RolloutItem>{};
  }

  // The order of these members matters: sessions_ is computed from dir_, and destruction runs
  // backwards, so the runtime goes first, then the store, then the database, and the folder
  // holding them all goes last.
  testing::TempDir dir_;
  fs::path sessions_ = dir_.path() / "sessions";
  std::unique_ptr<storage::Db> db_;
  std::unique_ptr<ThreadStore> store_;
  runtime::Runtime runtime_{3};
};

TEST_F(ThreadStoreTest, CreateWritesTheMetaLineAndTheIndexRow) {
  const ThreadId parent = create();
  const ThreadId id = create("Plans", "spawned_agent", parent);

  // "th_" and the 32 hex digits of a UUID without hyphens make 35 characters. The digit search
  // below starts at index 3 because the prefix itself is not hexadecimal.
  ASSERT_EQ(id.str().size(), 35u);
  EXPECT_TRUE(id.str().starts_with("th_"));
  EXPECT_EQ(id.str().find_first_not_of("0123456789abcdef", 3), std::string::npos);
  // Index 15 is 3 for the prefix plus 12, so this is the thirteenth hex digit, where a UUID keeps
  // its version.
  EXPECT_EQ(id.str()[15], '7');  // the UUID's version digit
  EXPECT_NE(id, parent);

  const storage::SessionIndexRow stored = row(id);
  EXPECT_EQ(stored.path, (sessions_ / (id.str() + ".jsonl")).string());
  EXPECT_EQ(stored.created_at, stored.updated_at);
  // The current time counted in seconds would be about a thousand times smaller, so this bound
  // shows that the index keeps milliseconds.
  EXPECT_GT(stored.created_at, 1'700'000'000'000);
  EXPECT_EQ(stored.title, "Plans");
  EXPECT_EQ(stored.source, "spawned_agent");
  EXPECT_EQ(stored.fork_of, parent);
  EXPECT_EQ(storage::SessionIndex(*db_).is_archived(id).value(), false);

  // The meta line takes created_at from the row, so the transcript and the index must be given one
  // and the same reading of the clock.
  const rollout::SessionMeta meta{id, "spawned_agent", stored.created_at, std::nullopt, parent};
  EXPECT_EQ(testing::read_file(stored.path), meta_line(meta));
  auto read = run(store_->read_thread(id));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->meta, meta);
  EXPECT_TRUE(read->items.empty());
}

TEST_F(ThreadStoreTest, ANoticeAppendedWhileTheCreatorRecordsIsNeverOverwritten) {
  run([&]() -> Awaitable<void> {
    auto created = co_await store_->create_thread(std::nullopt, std::nullopt, "app");
    EXPECT_TRUE(created.has_value());
    // Holding this recorder keeps the thread's writer alive, so the append below has to join a
    // writer in use instead of opening the file again.
    const rollout::RolloutRecorder creator = created->recorder;
    co_await creator.record(users("first"));
    // "first" has not been flushed yet. The notice must still land behind it, which holds because
    // both pass through one writer in the order they were handed over.
    auto appended = co_await store_->append_items(created->thread_id, "notice");
    EXPECT_TRUE(appended.has_value()) << appended.error().to_string();
    co_await creator.record(users("second", "third"));
    {
      const auto flushed = co_await creator.flush();
      EXPECT_TRUE(flushed.has_value());
    }

    // A resumed recorder is the creator's own writer, not a second one.
    auto resumed = co_await store_->resume(created->thread_id);
    EXPECT_TRUE(resumed.has_value());
    co_await resumed->recorder.record(users("fourth"));
    {
      const auto flushed = co_await resumed->recorder.flush();
      EXPECT_TRUE(flushed.has_value());
    }
  }());
  // The id was known only inside the coroutine, so it is fetched from the listing, where this
  // thread is the only one.
  const auto page = store_->list_threads(std::nullopt, std::nullopt).value();
  ASSERT_EQ(page.threads.size(), 1u);
  EXPECT_EQ(items_of(page.threads[0].thread_id),
            (std::vector<RolloutItem>{user("first"), notice("notice"), user("second"),
                                      user("third"), user("fourth")}));
}

TEST_F(ThreadStoreTest, ConcurrentAppendsFromTwoTasksAllLandInOrder) {
  const ThreadId id = create();
  constexpr int kEach = 40;
  run([&]() -> Awaitable<void> {
    auto executor = co_await boost::asio::this_coro::executor;
    // The lambda captures nothing and takes its arguments by value: a coroutine keeps its
    // parameters in its own frame, while captures would stay in the lambda object. Each task thus
    // owns a copy of the store, and the test also shows that copies share the registry, since
    // separate writers could overwrite each other.
    auto appender = [](ThreadStore store, ThreadId thread, std::string name) -> Awaitable<void> {
      for (int i = 0; i < kEach; ++i) {
        auto appended = co_await store.append_items(thread, name + std::to_string(i));
        EXPECT_TRUE(appended.has_value()) << appended.error().to_string();
      }
    };
    auto first = runtime::spawn(executor, appender(*store_, id, "a"));
    auto second = runtime::spawn(executor, appender(*store_, id, "b"));
    co_await first.join();
    co_await second.join();
  }());
  const std::vector<RolloutItem> items = items_of(id);
  ASSERT_EQ(items.size(), 2u * kEach);
  // How the two tasks interleave is left open; only the order within one task is fixed. After a0,
  // b0, a1 the counters stand at 2 and 1, so the next item must be a2 or b1. A lost or repeated
  // line makes a number differ from its counter.
  int next_a = 0, next_b = 0;
  for (const RolloutItem& item : items) {
    const std::string& text = std::get<RolloutItem::AssistantMessage>(item.value).content;
    int& next = text[0] == 'a' ? next_a : next_b;
    EXPECT_EQ(text.substr(1), std::to_string(next++));
  }
}

// The history a reopened thread's writer hands to a turn, the writer dropped
// again and ended.
Awaitable<std::vector<RolloutItem>> reopened_history(ThreadStore& store, ThreadId id) {
  std::vector<RolloutItem> items;
  {
    // The recorder must be gone before the wait below, which covers only writers whose recorders
    // have all been dropped, hence the inner block. A thread that cannot be resumed gives an empty
    // list, which the callers' comparisons then reject.
    auto opened = co_await store.resume(id);
    if (!opened) co_return items;
    auto held = co_await opened->recorder.history();
    if (held) items = std::move(held->items);
  }
  co_await store.wait_for_writers();
  co_return items;
}

// Rewrites the transcript behind the store's back, keeping its size and
// modification time: only a history taken from the file shows the change.
void edit_unseen(const fs::path& path, const std::string& from, const std::string& to) {
  // Taken before the write, since writing the file changes the modification time that is put back
  // at the end.
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  std::string text = testing::read_file(path);
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  // A replacement of another length would change the file's size and give the edit away. A failed
  // ASSERT leaves only this helper; the calling test continues.
  ASSERT_EQ(from.size(), to.size());
  text.replace(at, from.size(), to);
  testing::write_file(path, text);
  // Restores both times to the nanosecond. The file's change time cannot be set back this way, so
  // tests relying on an unseen edit hold only while the store does not compare that time.
  const timespec times[2] = {status.st_atim, status.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(ThreadStoreTest, AReopenedThreadIsReadOnceAndAgainOnlyAfterItsFileChanged) {
  const ThreadId id = create();
  ASSERT_TRUE(run(store_->append_items(id, "first")).has_value());
  // Ends the writer, so that the next resume is a real reopening and does not join the writer left
  // by the append.
  run(store_->wait_for_writers());
  EXPECT_EQ(run(reopened_history(*store_, id)), std::vector<RolloutItem>{notice("first")});

  // Kept in memory: a change the file's stamp does not show is not read.
  edit_unseen(row(id).path, "first", "FIRST");
  EXPECT_EQ(run(reopened_history(*store_, id)), std::vector<RolloutItem>{notice("first")});

  // A line added by another hand changes the stamp: the file is read again.
  testing::write_file(
      row(id).path, testing::read_file(row(id).path) +
                        rollout::encode_rollout_line(rollout::RolloutLine{notice("added")}) + "\n");
  // "FIRST" shows that the whole file was parsed again: had only the added line been read, the
  // remembered "first" would still stand before it.
  EXPECT_EQ(run(reopened_history(*store_, id)),
            (std::vector<RolloutItem>{notice("FIRST"), notice("added")}));

  // What the store's own writers add follows in memory.
  ASSERT_TRUE(run(store_->append_items(id, "second")).has_value());
  EXPECT_EQ(run(reopened_history(*store_, id)),
            (std::vector<RolloutItem>{notice("FIRST"), notice("added"), notice("second")}));
}

TEST_F(ThreadStoreTest, AnArchivedOrIdleThreadIsReadFromItsFileAgain) {
  // Archived: the transcript moved, and is read where it now lies.
  const ThreadId archived = create();
  ASSERT_TRUE(run(store_->append_items(archived, "kept")).has_value());
  run(store_->wait_for_writers());
  ASSERT_TRUE(store_->archive_thread(archived).has_value());
  // The new path comes from the row, which archiving has updated. The edit keeps size and time, so
  // "KEPT" can appear only if the history from before the move is no longer used.
  edit_unseen(row(archived).path, "kept", "KEPT");
  EXPECT_EQ(run(reopened_history(*store_, archived)), std::vector<RolloutItem>{notice("KEPT")});

  // Idle: a store that drops a history as soon as its thread is let go.
  ThreadStore forgetful(sessions_, *db_, std::chrono::steady_clock::duration::zero());
  auto made = run(id_of(forgetful.create_thread(std::nullopt, std::nullopt, "app")));
  ASSERT_TRUE(made.has_value());
  const ThreadId& idle = *made;
  ASSERT_TRUE(run(forgetful.append_items(idle, "said")).has_value());
  // TearDown waits for the writers of store_ only, so this second store has to be waited for here
  // and again at the end of reopened_history.
  run(forgetful.wait_for_writers());
  edit_unseen(row(idle).path, "said", "SAID");
  EXPECT_EQ(run(reopened_history(forgetful, idle)), std::vector<RolloutItem>{notice("SAID")});
}

TEST_F(ThreadStoreTest, UnknownThreadsAreNotFoundWhereAThreadIsNeeded) {
  const ThreadId unknown("th_missing");
  auto resumed = run(id_of(store_->resume(unknown)));
  ASSERT_FALSE(resumed.has_value());
  EXPECT_EQ(resumed.error().to_string(), "not found: thread th_missing");
  EXPECT_EQ(run(store_->read_thread(unknown)).error().to_string(), "not found: thread th_missing");
  EXPECT_EQ(run(store_->append_items(unknown, "x")).error().kind(), Error::Kind::NotFound);

  // For the look-ups an unknown id is a success without a value, which lets a caller tell it apart
  // from a failed database read.
  EXPECT_EQ(store_->updated_at_of(unknown).value(), std::nullopt);
  EXPECT_EQ(store_->title_of(unknown).value(), std::nullopt);
  EXPECT_EQ(store_->source_of(unknown).value(), std::nullopt);
  EXPECT_TRUE(store_->archive_thread(unknown).has_value());
  // Archiving an id without a row succeeds and does nothing, not even make the archive folder.
  EXPECT_FALSE(fs::exists(sessions_ / kArchivedSessionsDir));
}

TEST_F(ThreadStoreTest, LookUpsReadTheRow) {
  const ThreadId id = create("Title", "proactive");
  // Writes the row directly with a time no clock would give, so 42 can only have come from the
  // index.
  ASSERT_TRUE(storage::SessionIndex(*db_).touch(id, 42, std::nullopt).has_value());
  EXPECT_EQ(store_->updated_at_of(id).value(), 42);
  EXPECT_EQ(store_->title_of(id).value(), "Title");
  EXPECT_EQ(store_->source_of(id).value(), "proactive");
  EXPECT_EQ(store_->title_of(create()).value(), std::nullopt);
}

TEST_F(ThreadStoreTest, ReadingLeavesTheTranscriptByteForByte) {
  const ThreadId id = create();
  ASSERT_TRUE(run(store_->append_items(id, "one")).has_value());
  // No wait for the writer is needed before reading the bytes, because append_items returns only
  // once its line is written.
  const std::string before = testing::read_file(row(id).path);
  EXPECT_EQ(items_of(id), std::vector<RolloutItem>{notice("one")});
  EXPECT_EQ(testing::read_file(row(id).path), before);
}

TEST_F(ThreadStoreTest, NoticesAppendedTogetherLandInOrderEachWithItsResult) {
  const ThreadId id = create();
  ASSERT_TRUE(run(store_->append_items(id, "before")).has_value());
  const auto appended = run(store_->append_notices(id, {"one", "two", "three"}));
  ASSERT_EQ(appended.size(), 3U);
  for (const auto& result : appended) EXPECT_TRUE(result.has_value());
  EXPECT_EQ(items_of(id), (std::vector<RolloutItem>{notice("before"), notice("one"), notice("two"),
                                                    notice("three")}));

  // Where the thread cannot be appended to, every notice says why.
  const auto refused = run(store_->append_notices(ThreadId("th_missing"), {"a", "b"}));
  // One result per text holds for failures too: the thread is missing once, yet both texts get the
  // error, so a caller can match results to texts by position.
  ASSERT_EQ(refused.size(), 2U);
  for (const auto& result : refused) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "not found: thread th_missing");
  }
}

// A transcript that lost its meta line keeps its thread: it reads with the
// head its index row knows, and the next append writes that head into it, so
// that it reads on its own again. A transcript that is gone is an error.
TEST_F(ThreadStoreTest, ATranscriptWithoutItsMetaLineIsReadAndAppendedWithTheRowsHead) {
  const ThreadId id = create();
  const std::string path = row(id).path;
  const std::string head = testing::read_file(path);
  // Two kinds of damage: an empty file, and a line torn after 20 bytes with no newline. The id
  // alone has 35 characters, so 20 bytes cannot hold a whole meta line.
  for (const std::string& damaged : {std::string(), head.substr(0, 20)}) {
    testing::write_file(path, damaged);
    auto read = run(store_->read_thread(id));
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(read->meta.thread_id, id);
    EXPECT_EQ(read->meta.source, row(id).source);
    EXPECT_EQ(read->meta.created_at, row(id).created_at);
    EXPECT_TRUE(read->items.empty());
    EXPECT_EQ(testing::read_file(path), damaged) << "reading leaves the file alone";

    ASSERT_TRUE(run(store_->append_items(id, "x")).has_value());
    auto on_its_own = rollout::read_rollout_lines(path);
    ASSERT_TRUE(on_its_own.has_value()) << on_its_own.error().message;
    // The head written by the append must equal the one that the earlier read built from the row;
    // otherwise the thread's meta would change with its first repair.
    EXPECT_EQ(on_its_own->meta, read->meta);
    EXPECT_EQ(on_its_own->items, std::vector<RolloutItem>{notice("x")});
    // The next round overwrites the file, so the writer of this round must have closed it first.
    // Overwriting also removes this round's "x", which is why one item is expected both times.
    run(store_->wait_for_writers());
  }

  fs::remove(path);
  EXPECT_EQ(run(id_of(store_->resume(id))).error().to_string(),
            "No such file or directory (os error 2)");
}

TEST_F(ThreadStoreTest, ACreateWhoseRowCannotBeWrittenFailsAfterTheFile) {
  // Refuses every insert into the index while leaving the file system alone, so creation fails at
  // its second step. The trigger's text comes back as the storage error's message.
  sql("CREATE TRIGGER refuse BEFORE INSERT ON session_index BEGIN SELECT RAISE(ABORT, 'no rows'); "
      "END");
  auto created = run(id_of(store_->create_thread(std::nullopt, std::nullopt, "app")));
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().to_string(), "storage error: no rows");
  ASSERT_TRUE(fs::exists(sessions_));
  // The one entry is the transcript: it is written before the row and stays in the folder when the
  // row is refused.
  EXPECT_EQ(std::distance(fs::directory_iterator(sessions_), fs::directory_iterator()), 1);
}

TEST_F(ThreadStoreTest, ListsPagesWithClampedSizesAndDecimalCursors) {
  // Row i gets the update time 1000 + i, so the newest is th_249 and offset p in the listing holds
  // th_(249 - p).
  for (int i = 0; i < 250; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "th_%03d", i);
    // Only index rows are written, with a path that leads nowhere: a listing is made from the rows
    // and needs no transcript.
    ASSERT_TRUE(
        storage::SessionIndex(*db_)
            .upsert({ThreadId(id), "/nowhere", 0, 1000 + i, std::nullopt, "app", std::nullopt})
            .has_value());
  }
  // One call of list_threads and its expected page. The cursor is a decimal offset into the
  // newest-first order, and `first` is left empty where the page is.
  struct Case {
    std::optional<std::string> cursor;
    std::optional<std::uint32_t> limit;
    std::size_t size;
    std::string first;
    std::optional<std::string> next;
  };
  // Without a limit a page has 50 rows, and limits are held between 1 and 200. A cursor that is
  // not a whole number, is negative or is too large starts from the top, while "+10" counts as 10.
  // The next cursor is offset plus page size while rows remain: 239 + 10 gives "249", but 240 + 10
  // reaches 250 and gives none. A valid offset at the end gives an empty page, not an error.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, 50, "th_249", "50"},
      {std::nullopt, 0, 1, "th_249", "1"},
      {std::nullopt, 1000, 200, "th_249", "200"},
      {"abc", 10, 10, "th_249", "10"},
      {"-5", 10, 10, "th_249", "10"},
      {"", 10, 10, "th_249", "10"},
      {"99999999999", 10, 10, "th_249", "10"},
      {"+10", 10, 10, "th_239", "20"},
      {"10x", 10, 10, "th_249", "10"},
      {"239", 10, 10, "th_010", "249"},
      {"240", 10, 10, "th_009", std::nullopt},
      {"245", 10, 5, "th_004", std::nullopt},
      {"250", 10, 0, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string label = c.cursor.value_or("(none)") + " / " +
                              (c.limit ? std::to_string(*c.limit) : std::string("(none)"));
    const ThreadPage page = store_->list_threads(c.cursor, c.limit).value();
    ASSERT_EQ(page.threads.size(), c.size) << label;
    // The last case expects an empty page, which has no first thread to look at.
    if (c.size > 0) {
      EXPECT_EQ(page.threads[0].thread_id.str(), c.first) << label;
    }
    EXPECT_EQ(page.next_cursor, c.next) << label;
  }
}

TEST_F(ThreadStoreTest, WalksAllPagesNewestFirstLeavingOutArchivedThreads) {
  // Halving i puts th_118 and th_119 both at 1059 and leaves th_120 alone at 1060. Without a fixed
  // order among equal times, pages cut by offset could repeat or skip a thread.
  for (int i = 0; i < 121; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "th_%03d", i);
    // Pairs share an update time: the greater id comes first.
    ASSERT_TRUE(storage::SessionIndex(*db_)
                    .upsert({ThreadId(id), "/nowhere", 7, 1000 + i / 2, "t", "app", std::nullopt})
                    .has_value());
  }
  // Archives the newest row, so the walk has to begin with th_119 and count 120 threads, not 121.
  ASSERT_TRUE(storage::SessionIndex(*db_).archive(ThreadId("th_120")).has_value());
  std::vector<std::string> seen;
  std::vector<std::optional<std::string>> cursors;
  std::optional<std::string> cursor;
  do {
    const ThreadPage page = store_->list_threads(cursor, 50).value();
    for (const ThreadSummary& summary : page.threads) seen.push_back(summary.thread_id.str());
    cursor = page.next_cursor;
    cursors.push_back(cursor);
  } while (cursor);
  // The 120 threads fall into pages of 50, 50 and 20. The last page is not full and carries no
  // cursor, which ends the loop.
  EXPECT_EQ(cursors, (std::vector<std::optional<std::string>>{"50", "100", std::nullopt}));
  ASSERT_EQ(seen.size(), 120u);
  EXPECT_EQ(seen.front(), "th_119");
  EXPECT_EQ(seen[1], "th_118");
  EXPECT_EQ(seen.back(), "th_000");
}

// An absent title or cursor drops its key instead of writing null, while an empty page still has
// its "threads" array. Keys are expected in alphabetical order, as the text is compared as a
// whole.
TEST(ThreadSummaryJson, LeavesOutWhatIsAbsent) {
  const ThreadPage page{{ThreadSummary{ThreadId("th_1"), "T", 1, 2},
                         ThreadSummary{ThreadId("th_2"), std::nullopt, 3, 4}},
                        "50"};
  EXPECT_EQ(
      to_json(page).dump(),
      R"({"nextCursor":"50","threads":[{"createdAt":1,"threadId":"th_1","title":"T","updatedAt":2},)"
      R"({"createdAt":3,"threadId":"th_2","updatedAt":4}]})");
  EXPECT_EQ(to_json(ThreadPage{}).dump(), R"({"threads":[]})");
}

TEST_F(ThreadStoreTest, TheLiveSegmentIsTheNamedThreadWhileItIsNotArchived) {
  EXPECT_EQ(store_->live_segment().value(), std::nullopt);
  ASSERT_TRUE(storage::AppState(*db_).set(kLiveSegmentKey, "th_nobody").has_value());
  // The key names a thread that has no row. That counts as no live segment, not as an error.
  EXPECT_EQ(store_->live_segment().value(), std::nullopt);

  const ThreadId id = create();
  ASSERT_TRUE(storage::SessionIndex(*db_).touch(id, 123456, std::nullopt).has_value());
  ASSERT_TRUE(storage::AppState(*db_).set(kLiveSegmentKey, id.str()).has_value());
  EXPECT_EQ(store_->live_segment().value(), (LiveSegment{id, 123456}));

  ASSERT_TRUE(store_->archive_thread(id).has_value());
  EXPECT_EQ(store_->live_segment().value(), std::nullopt);

  // An indexed thread whose id is not of the store's own form is never the
  // live segment: its id would name a file or an actor.
  for (const char* stray : {"th_1", "../th_0123456789abcdef0123456789abcdef"}) {
    // Both ids get a live row, so a missing or archived row cannot be the reason for refusing
    // them; only their form is left. The second one ends in a well-formed id behind a path prefix,
    // so the whole string has to be checked.
    ASSERT_TRUE(storage::SessionIndex(*db_)
                    .upsert({ThreadId(stray), "x.jsonl", 1, 2, std::nullopt, "app", std::nullopt})
                    .has_value());
    ASSERT_TRUE(storage::AppState(*db_).set(kLiveSegmentKey, stray).has_value());
    EXPECT_EQ(store_->live_segment().value(), std::nullopt) << stray;
  }
}

TEST_F(ThreadStoreTest, ArchivingMovesThePlainTranscriptAndHidesTheThread) {
  const ThreadId id = create();
  ASSERT_TRUE(run(store_->append_items(id, "kept")).has_value());
  // Read before the move, to show afterwards that the archived file has the same bytes.
  const std::string text = testing::read_file(row(id).path);
  const fs::path live = row(id).path;

  ASSERT_TRUE(store_->archive_thread(id).has_value());
  const fs::path archived = sessions_ / kArchivedSessionsDir / (id.str() + ".jsonl");
  EXPECT_FALSE(fs::exists(live));
  EXPECT_EQ(testing::read_file(archived), text);
  EXPECT_EQ(row(id).path, archived.string());
  EXPECT_TRUE(storage::SessionIndex(*db_).is_archived(id).value());
  EXPECT_TRUE(store_->list_threads(std::nullopt, std::nullopt).value().threads.empty());

  // Still readable and appendable by id, in its archived file.
  ASSERT_TRUE(run(store_->append_items(id, "later")).has_value());
  EXPECT_EQ(items_of(id), (std::vector<RolloutItem>{notice("kept"), notice("later")}));
  EXPECT_FALSE(fs::exists(live));

  // Archiving again leaves the file where it is.
  ASSERT_TRUE(store_->archive_thread(id).has_value());
  // The archive name is taken by the transcript itself now, so a second move would rename it to a
  // "-1" name. The path must stay as it was.
  EXPECT_EQ(row(id).path, archived.string());
  EXPECT_TRUE(fs::exists(archived));
}

TEST_F(ThreadStoreTest, ArchivingWhileARecorderIsHeldKeepsItsLinesInTheMovedFile) {
  run([&]() -> Awaitable<void> {
    auto created = co_await store_->create_thread(std::nullopt, std::nullopt, "app");
    co_await created->recorder.record(users("before"));
    {
      // Makes sure that "before" is in the file when it is moved, so the test covers a transcript
      // with lines on both sides of the move.
      const auto flushed = co_await created->recorder.flush();
      EXPECT_TRUE(flushed.has_value());
    }
    EXPECT_TRUE(store_->archive_thread(created->thread_id).has_value());
    // The recorder was opened under the old path. Its next line has to reach the moved file, not a
    // new one at the old place, or the read below would miss "after".
    co_await created->recorder.record(users("after"));
    {
      const auto flushed = co_await created->recorder.flush();
      EXPECT_TRUE(flushed.has_value());
    }
    auto read = co_await store_->read_thread(created->thread_id);
    EXPECT_TRUE(read.has_value());
    EXPECT_EQ(read->items, (std::vector<RolloutItem>{user("before"), user("after")}));
  }());
}

TEST_F(ThreadStoreTest, ArchivingOnlyACompressedTranscriptMovesItAndRefusesAppends) {
  const ThreadId id = create();
  const fs::path plain = row(id).path;
  const std::string packed = testing::gzip_text(
      testing::read_file(plain) + rollout::encode_rollout_line({notice("old")}) + "\n");
  // The row still names the plain file, which is removed next. The store has to find the ".gz"
  // beside that name by itself, both to move it and to put the new path into the row.
  testing::write_file(plain.string() + ".gz", packed);
  fs::remove(plain);

  ASSERT_TRUE(store_->archive_thread(id).has_value());
  const fs::path archived = sessions_ / kArchivedSessionsDir / (id.str() + ".jsonl.gz");
  EXPECT_EQ(row(id).path, archived.string());
  EXPECT_EQ(testing::read_file(archived), packed);
  EXPECT_EQ(items_of(id), std::vector<RolloutItem>{notice("old")});

  // Reading unpacks the transcript, but appending is refused with an Io error naming the archived
  // file, and the packed bytes stay as they were.
  auto appended = run(store_->append_items(id, "new"));
  ASSERT_FALSE(appended.has_value());
  EXPECT_EQ(appended.error().kind(), Error::Kind::Io);
  EXPECT_EQ(appended.error().to_string(),
            "cannot append to a gzip-compressed transcript: " + archived.string());
  EXPECT_EQ(testing::read_file(archived), packed);
}

TEST_F(ThreadStoreTest, ArchivingIntoATakenNameUsesAFreeOneAndOverwritesNothing) {
  const ThreadId id = create();
  ASSERT_TRUE(run(store_->append_items(id, "mine")).has_value());
  const std::string mine = testing::read_file(row(id).path);
  const fs::path folder = sessions_ / kArchivedSessionsDir;
  fs::create_directories(folder);
  testing::write_file(folder / (id.str() + ".jsonl"), "someone else's");
  testing::write_file(folder / (id.str() + "-1.jsonl"), "and another");

  ASSERT_TRUE(store_->archive_thread(id).has_value());
  EXPECT_EQ(testing::read_file(folder / (id.str() + ".jsonl")), "someone else's");
  EXPECT_EQ(testing::read_file(folder / (id.str() + "-1.jsonl")), "and another");
  // The plain name and "-1" are both taken, so the search goes on to "-2". The row must carry the
  // name that was found, since it can no longer be derived from the id.
  EXPECT_EQ(row(id).path, (folder / (id.str() + "-2.jsonl")).string());
  EXPECT_EQ(testing::read_file(row(id).path), mine);
  EXPECT_FALSE(fs::exists(sessions_ / (id.str() + ".jsonl")));
  EXPECT_TRUE(storage::SessionIndex(*db_).is_archived(id).value());
}

TEST_F(ThreadStoreTest, ArchivingWithoutAFileOnlyMarksTheRow) {
  const ThreadId id = create();
  const std::string path = row(id).path;
  // With no plain or compressed transcript left there is nothing to move: archiving still
  // succeeds, marks the row and leaves its path as it was.
  fs::remove(path);
  ASSERT_TRUE(store_->archive_thread(id).has_value());
  EXPECT_EQ(row(id).path, path);
  EXPECT_TRUE(storage::SessionIndex(*db_).is_archived(id).value());
}

TEST_F(ThreadStoreTest, AFailedPathUpdateMovesTheTranscriptBack) {
  const ThreadId id = create();
  const std::string path = row(id).path;
  const std::string text = testing::read_file(path);
  // Fires only for updates that set the path column, which happens after the file has been moved.
  // The store then has to undo the move, or the row would point to a place where no transcript
  // lies.
  sql("CREATE TRIGGER refuse BEFORE UPDATE OF path ON session_index "
      "BEGIN SELECT RAISE(ABORT, 'path is fixed'); END");
  auto archived = store_->archive_thread(id);
  ASSERT_FALSE(archived.has_value());
  EXPECT_EQ(archived.error().to_string(), "storage error: path is fixed");
  EXPECT_EQ(testing::read_file(path), text);
  EXPECT_EQ(row(id).path, path);
  EXPECT_FALSE(storage::SessionIndex(*db_).is_archived(id).value());
  EXPECT_FALSE(fs::exists(sessions_ / kArchivedSessionsDir / (id.str() + ".jsonl")));
}

TEST_F(ThreadStoreTest, AnArchiveFolderThatCannotBeMadeLeavesTheThreadAlone) {
  const ThreadId id = create();
  const std::string path = row(id).path;
  // A plain file under the folder's name makes creating the folder fail before anything is moved.
  // Unlike a missing transcript, this is an error, and the row stays unarchived so that archiving
  // can be tried again.
  testing::write_file(sessions_ / kArchivedSessionsDir, "a file where the folder goes");
  auto archived = store_->archive_thread(id);
  ASSERT_FALSE(archived.has_value());
  EXPECT_EQ(archived.error().kind(), Error::Kind::Io);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(row(id).path, path);
  EXPECT_FALSE(storage::SessionIndex(*db_).is_archived(id).value());
}

}  // namespace
}  // namespace tavolen::core::threads
