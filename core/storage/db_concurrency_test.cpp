#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/storage/app_state.h"
#include "core/storage/db.h"
#include "core/storage/session_index.h"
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
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([copy = *db, t, &failures] {
      for (int i = 0; i < kWritesEach; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        SessionIndexRow row{id, "/p/" + id, i, i, std::nullopt, "chat", std::nullopt};
        if (!SessionIndex(copy).upsert(row)) ++failures;
        if (!AppState(copy).set("last-" + std::to_string(t), id)) ++failures;
        auto page = SessionIndex(copy).list(std::nullopt, 10);
        if (!page || page->rows.empty()) ++failures;
        auto read = SessionIndex(copy).get(id);
        if (!read || !*read || (*read)->path != "/p/" + id) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM session_index"), kThreads * kWritesEach);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM app_state"), kThreads);
}

}  // namespace
}  // namespace tavolen::core::storage
