#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/try.h"
#include "core/storage/app_state.h"
#include "core/storage/db.h"
#include "core/storage/schema.h"
#include "core/storage/session_index.h"
#include "core/storage/statement.h"
#include "core/testing/db_fixture.h"
#include "testing/temp_dir.h"

namespace tavolen::core::storage {
namespace {

using tavolen::testing::TempDir;
using testing_support::scalar;

// The connection is opened without SQLite's own mutex, so the Db lock is all
// that keeps threads apart; interleaved use from many threads must still see
// every write and never fail.
TEST(DbConcurrency, ThreadsSharingCopiesOfOneDbRunStrictlyOneOperationAtATime) {
  TempDir scratch;
  auto db = Db::open(scratch.path() / "tavolen.db");
  ASSERT_TRUE(db.has_value());

  constexpr int kThreads = 8;
  constexpr int kWritesEach = 100;
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([copy = *db, t, &failures] {
      for (int i = 0; i < kWritesEach; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        SessionIndexRow row{protocol::ThreadId(id), "/p/" + id, i,           i,
                            std::nullopt,           "chat",     std::nullopt};
        if (!SessionIndex(copy).upsert(row)) ++failures;
        if (!AppState(copy).set("last-" + std::to_string(t), id)) ++failures;
        auto page = SessionIndex(copy).list(std::nullopt, 10);
        if (!page || page->rows.empty()) ++failures;
        auto read = SessionIndex(copy).get(protocol::ThreadId(id));
        if (!read || !*read || (*read)->path != "/p/" + id) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM session_index"), kThreads * kWritesEach);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM app_state"), kThreads);
}

// Two programs started on one new data directory (the app and a helper, or
// a test beside the core) open and migrate the same new file at once: each
// must find it usable, none fail on the other's half-done work.
TEST(DbConcurrency, ConnectionsOpeningOneNewFileAtOnceAllSucceed) {
  constexpr int kRounds = 5;
  constexpr int kOpeners = 6;
  for (int round = 0; round < kRounds; ++round) {
    TempDir scratch;
    const auto path = scratch.path() / "tavolen.db";
    std::atomic<int> ready = 0;
    std::vector<std::string> failures(kOpeners);
    std::vector<std::thread> openers;
    openers.reserve(kOpeners);
    for (int o = 0; o < kOpeners; ++o) {
      openers.emplace_back([&, o] {
        // Every opener starts together, as close as threads allow.
        ++ready;
        while (ready.load() < kOpeners) std::this_thread::yield();
        auto opened = Db::open(path);
        if (!opened) failures[o] = opened.error().to_string();
      });
    }
    for (auto& opener : openers) opener.join();
    for (int o = 0; o < kOpeners; ++o) EXPECT_EQ(failures[o], "") << "opener " << o;
    auto db = Db::open(path);
    ASSERT_TRUE(db.has_value());
    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), kSchemaVersion);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name = 'session_index'"), 1);
  }
}

}  // namespace
}  // namespace tavolen::core::storage

namespace tavolen::core::storage {
namespace {

std::expected<std::int64_t, Error> count_sessions(sqlite3* connection) {
  auto statement = TRY(Statement::prepare(connection, "SELECT count(*) FROM session_index"));
  TRY(statement.step());
  return statement.integer(0);
}

// A long read must not wait for the lock every other statement takes: here
// the lock is held by this very thread, so a read that took it would never
// end.
TEST(DbReaders, AReadRunsBesideTheLockAndSeesWhatWasCommitted) {
  TempDir scratch;
  auto db = Db::open(scratch.path() / "tavolen.db");
  ASSERT_TRUE(db.has_value());
  SessionIndexRow row{protocol::ThreadId("t1"), "/p/t1", 1, 1, std::nullopt, "chat", std::nullopt};
  ASSERT_TRUE(SessionIndex(*db).upsert(row).has_value());

  db->with_connection([&](sqlite3* shared) {
    const auto counted = db->with_reader(count_sessions);
    ASSERT_TRUE(counted.has_value()) << counted.error().to_string();
    EXPECT_EQ(*counted, 1);
    // The reader is another connection than the one under the lock, and it
    // only reads.
    const auto written = db->with_reader([&](sqlite3* reader) -> std::expected<void, Error> {
      EXPECT_NE(reader, shared);
      return execute(reader, "DELETE FROM session_index");
    });
    EXPECT_FALSE(written.has_value());
  });
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM session_index"), 1);
}

}  // namespace
}  // namespace tavolen::core::storage
