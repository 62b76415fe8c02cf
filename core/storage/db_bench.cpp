/*
 * Times two things: opening a new database file with its whole migration, and paging through a
 * session list of 10,000 rows. The paging benchmarks share a fixture that fills a scratch database
 * before the timed loop starts and removes it afterwards. A failure during setup aborts the
 * process, while one inside a timed loop is reported through the benchmark state.
 */
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/storage/db.h"
#include "core/storage/session_index.h"
#include "testing/temp_dir.h"

namespace tavolen::core::storage {
namespace {

using tavolen::testing::TempDir;

// The scratch directory of one run; a run without one cannot measure anything.
const std::filesystem::path& scratch_path(const TempDir& directory) {
  if (directory.path().empty()) std::abort();
  return directory.path();
}

void BM_OpenAndMigrateNewDatabase(benchmark::State& state) {
  const TempDir scratch;
  const auto& directory = scratch_path(scratch);
  // Gives each iteration a file name of its own; a repeated name would time the opening of a file
  // that is already migrated. Closing the database falls at the end of the loop body and so is
  // part of the measured time.
  int round = 0;
  for (auto _ : state) {
    const auto path = directory / ("tavolen-" + std::to_string(round++) + ".db");
    auto db = Db::open(path);
    if (!db) state.SkipWithError(db.error().to_string().c_str());
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_OpenAndMigrateNewDatabase)->Unit(benchmark::kMillisecond);

// 10,000 live threads with distinct update times, written in one transaction.
class TenThousandSessions : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override {
    directory_.emplace();
    auto opened = Db::open(scratch_path(*directory_) / "tavolen.db");
    if (!opened) std::abort();
    db_ = std::make_unique<Db>(std::move(*opened));
    // The transaction stays open after the lock is released because it belongs to the connection,
    // which the upserts below share. It spares them a commit for each row.
    db_->with_connection([](sqlite3* c) { sqlite3_exec(c, "BEGIN", nullptr, nullptr, nullptr); });
    for (int i = 0; i < 10'000; ++i) {
      const std::string id = "thread-" + std::to_string(i);
      SessionIndexRow row{protocol::ThreadId(id),
                          "/sessions/" + id + ".jsonl",
                          i,
                          1'700'000'000'000 + i,
                          "a title",
                          "chat",
                          std::nullopt};
      if (!SessionIndex(*db_).upsert(row)) std::abort();
    }
    db_->with_connection([](sqlite3* c) { sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr); });
  }
  void TearDown(const benchmark::State&) override {
    // The database is closed before the directory that holds its files is removed.
    db_.reset();
    directory_.reset();
  }

 protected:
  std::optional<TempDir> directory_;
  std::unique_ptr<Db> db_;
};

// One page of 50 at the given offset.
BENCHMARK_DEFINE_F(TenThousandSessions, ListSessionsPage)(benchmark::State& state) {
  // The cursor is the offset written as decimal text. The largest one registered, 9,950, leaves
  // exactly 50 of the 10,000 rows, so a full page is expected there as well.
  const std::string cursor = std::to_string(state.range(0));
  for (auto _ : state) {
    auto page = SessionIndex(*db_).list(cursor, 50);
    if (!page || page->rows.size() != 50) state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK_REGISTER_F(TenThousandSessions, ListSessionsPage)
    ->Arg(0)
    ->Arg(5'000)
    ->Arg(9'950)
    ->Unit(benchmark::kMicrosecond);

// Every page of 200, following the cursors from the first to the last.
BENCHMARK_DEFINE_F(TenThousandSessions, ListSessionsWalkAllPages)(benchmark::State& state) {
  for (auto _ : state) {
    // Without a cursor the list starts at its first page, and a page without a next cursor ends
    // the walk. At 200 rows a page, the 10,000 rows fill 50 pages.
    std::optional<std::string> cursor;
    std::size_t seen = 0;
    do {
      auto page = SessionIndex(*db_).list(cursor, 200);
      if (!page) {
        state.SkipWithError(page.error().to_string().c_str());
        break;
      }
      seen += page->rows.size();
      cursor = page->next_cursor;
    } while (cursor);
    if (seen != 10'000) state.SkipWithError("rows missing");
  }
}
BENCHMARK_REGISTER_F(TenThousandSessions, ListSessionsWalkAllPages)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavolen::core::storage
