/*
 * Drives the broker of cells from the test thread while its waits run as coroutines on a runtime
 * with one thread. A test marks a cell running with exec, settles it with report or report_error,
 * and compares whole records or the outcome of a wait. Where a wait must already be asleep before
 * the next change, the test starts it as a future and spins on parked_waits first; otherwise the
 * change could land before the wait began and the wake-up would go untested. Limits of one hour
 * leave only a change or a stop to end a wait, and limits of a few milliseconds let the deadline
 * end it.
 */
#include "core/code_mode/code_mode_store.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <thread>

#include "runtime/cancellation_token.h"
#include "runtime/runtime.h"

namespace tavolen::core::code_mode {
namespace {

using namespace std::chrono_literals;
using tavolen::code_mode::Scene;
using tavolen::code_mode::SceneOp;
using WaitOutcome = std::expected<CellRecord, base::Error>;

// Differs from the empty Scene{}, so a scene that is lost or not replaced shows when records are
// compared.
const Scene kDot{{{SceneOp::Circle{1, 2, 3}}}};

// Long enough that a wait nobody wakes outlasts the test run: a broken
// wake-up shows as a hang, never as a pass.
constexpr WaitLimits kNeverByItself{std::chrono::hours(1), std::chrono::hours(1)};

class CodeModeStoreTest : public ::testing::Test {
 protected:
  // Returns at once; the wait runs on the runtime's thread and get() on the future blocks the test
  // thread until it ends. The store is passed by reference, so callers keep it alive until they
  // have collected the future.
  std::future<WaitOutcome> start_wait(const CodeModeStore& store, std::string id,
                                      std::optional<std::uint64_t> timeout = std::nullopt) {
    return boost::asio::co_spawn(runtime_.executor(), store.wait(std::move(id), timeout),
                                 boost::asio::use_future);
  }

  // Until `count` waits are parked (they park at once; no sleeping).
  static void until_parked(const CodeModeStore& store, std::size_t count) {
    while (store.parked_waits() != count) std::this_thread::yield();
  }

  // One thread: parked waits must hold none of it.
  runtime::Runtime runtime_{1};
};

// Each kind of report clears what the other left: an error drops the scene and a scene drops the
// error. A settled cell may be reported again, and exec takes it back to running.
TEST_F(CodeModeStoreTest, ACellMovesThroughItsStates) {
  const CodeModeStore store;
  EXPECT_EQ(store.get("c"), std::nullopt);
  store.exec("c", "code 1");
  EXPECT_EQ(store.get("c"),
            (CellRecord{"code 1", std::nullopt, std::nullopt, CellStatus::kRunning}));
  store.report("c", kDot);
  EXPECT_EQ(store.get("c"), (CellRecord{"code 1", kDot, std::nullopt, CellStatus::kDone}));
  store.report_error("c", "boom");
  EXPECT_EQ(store.get("c"), (CellRecord{"code 1", std::nullopt, "boom", CellStatus::kFailed}));
  // An empty scene still counts as a scene: the field holds Scene{}, not nullopt.
  store.report("c", Scene{});
  EXPECT_EQ(store.get("c"), (CellRecord{"code 1", Scene{}, std::nullopt, CellStatus::kDone}));
  store.exec("c", "code 2");
  EXPECT_EQ(store.get("c"),
            (CellRecord{"code 2", std::nullopt, std::nullopt, CellStatus::kRunning}));
}

TEST_F(CodeModeStoreTest, ReportsForUnknownCellsChangeAndAnnounceNothing) {
  const CodeModeStore store;
  auto changes = store.subscribe();
  store.report("ghost", kDot);
  store.report_error("ghost", "x");
  EXPECT_EQ(store.get("ghost"), std::nullopt);
  EXPECT_EQ(changes.try_recv(), std::nullopt);
  // An unknown id must fail rather than wait; the 5 ms time-out keeps the test short if it parks
  // instead.
  EXPECT_EQ(runtime_.block_on(store.wait("ghost", 5)),
            WaitOutcome(std::unexpected(base::Error::not_found("no such cell: ghost"))));
}

TEST_F(CodeModeStoreTest, EveryChangeIsAnnouncedToReceiversSubscribedBeforeIt) {
  const CodeModeStore store;
  // Comes before subscribe, so its id must not be received: the first "a" below belongs to the
  // report.
  store.exec("a", "");
  auto changes = store.subscribe();
  store.report("a", kDot);
  store.exec("b", "");
  store.report_error("b", "e");
  // "b" is expected twice because exec and report_error each announce it; equal ids are not
  // merged.
  for (const char* id : {"a", "b", "b"})
    EXPECT_EQ(changes.try_recv(), std::optional<std::string>(id));
  EXPECT_EQ(changes.try_recv(), std::nullopt);
}

TEST_F(CodeModeStoreTest, WaitsReturnOnceTheCellSettles) {
  const CodeModeStore store(kNeverByItself);
  store.exec("c", "paint");
  auto first = start_wait(store, "c");
  auto second = start_wait(store, "c");
  until_parked(store, 2);
  // Another cell's change wakes them, and they go back to waiting.
  store.exec("other", "");
  // May arrive while the two waits are still on their way back to sleep after the other cell's
  // change, and must not be missed then either.
  store.report("c", kDot);
  const WaitOutcome done = CellRecord{"paint", kDot, std::nullopt, CellStatus::kDone};
  EXPECT_EQ(first.get(), done);
  EXPECT_EQ(second.get(), done);
  // A settled cell answers at once.
  EXPECT_EQ(runtime_.block_on(store.wait("c", std::nullopt)), done);
}

TEST_F(CodeModeStoreTest, AWaitFollowsAReExecToItsOwnEnd) {
  const CodeModeStore store(kNeverByItself);
  store.exec("c", "v1");
  auto waiting = start_wait(store, "c");
  until_parked(store, 1);
  // Wakes the wait while the cell is running again, so it must not return yet; the record it gives
  // at the end holds the code and error of v2.
  store.exec("c", "v2");
  until_parked(store, 1);
  store.report_error("c", "v2 failed");
  EXPECT_EQ(waiting.get(),
            WaitOutcome(CellRecord{"v2", std::nullopt, "v2 failed", CellStatus::kFailed}));
}

TEST_F(CodeModeStoreTest, AWaitThatRunsOutGivesTheRunningCell) {
  const CodeModeStore store(WaitLimits{2ms, 5ms});
  store.exec("c", "slow");
  const WaitOutcome running = CellRecord{"slow", std::nullopt, std::nullopt, CellStatus::kRunning};
  // The three waits last 2 ms (the fallback), 1 ms (0 is raised to the least length) and 5 ms
  // (500000 is cut to the longest).
  EXPECT_EQ(runtime_.block_on(store.wait("c", std::nullopt)), running);
  EXPECT_EQ(runtime_.block_on(store.wait("c", 0)), running);
  EXPECT_EQ(runtime_.block_on(store.wait("c", 500000)), running);
  EXPECT_EQ(store.parked_waits(), 0u);
  EXPECT_EQ(CodeModeStore::wait_answer("c", *running),
            (nlohmann::json{
                {"cell_id", "c"}, {"status", "running"}, {"scene", nullptr}, {"error", nullptr}}));
}

TEST_F(CodeModeStoreTest, TheWaitTimeIsClamped) {
  const CodeModeStore store;
  EXPECT_EQ(store.wait_time(std::nullopt), 30000ms);
  EXPECT_EQ(store.wait_time(0), 1ms);
  EXPECT_EQ(store.wait_time(5000), 5000ms);
  EXPECT_EQ(store.wait_time(120000), 120000ms);
  EXPECT_EQ(store.wait_time(500000), 120000ms);
  // Converted to a signed 64-bit count first, this value would become -1 and clamp to 1 ms, so the
  // upper limit has to be applied before the conversion.
  EXPECT_EQ(store.wait_time(UINT64_MAX), 120000ms);
}

TEST_F(CodeModeStoreTest, AStopEndsAWaitAtOnce) {
  using namespace boost::asio::experimental::awaitable_operators;
  const CodeModeStore store(kNeverByItself);
  store.exec("c", "");
  const runtime::CancellationToken stop;
  // The lambda holds stop and store by reference; raced.get() below returns before either goes out
  // of scope.
  auto raced = boost::asio::co_spawn(
      runtime_.executor(),
      [&]() -> runtime::Awaitable<std::size_t> {
        auto stopped = stop.cancelled();
        auto waited = store.wait("c", std::nullopt);
        // Runs both and cancels the other once one succeeds; the index of the result is 0 for the
        // stop and 1 for the wait.
        auto first = std::move(stopped) || std::move(waited);
        auto winner = co_await std::move(first);
        co_return winner.index();
      },
      boost::asio::use_future);
  until_parked(store, 1);
  stop.cancel();
  EXPECT_EQ(raced.get(), 0u);
  // The || finishes only after the losing branch has ended too, so the count is already 0 here
  // without spinning.
  EXPECT_EQ(store.parked_waits(), 0u);
  // The cell itself is untouched and can still settle.
  store.report("c", kDot);
  const auto cell = store.get("c");
  if (!cell) FAIL() << "the cell is gone";
  EXPECT_EQ(cell->status, CellStatus::kDone);
}

TEST_F(CodeModeStoreTest, TheWaitAnswerWritesTheScene) {
  EXPECT_EQ(
      CodeModeStore::wait_answer("c", CellRecord{"code", kDot, std::nullopt, CellStatus::kDone}),
      (nlohmann::json{
          {"cell_id", "c"}, {"status", "done"}, {"scene", kDot.serialize()}, {"error", nullptr}}));
  // Comparing text works because nlohmann::json keeps object keys sorted, which puts "error"
  // before "scene".
  EXPECT_EQ(
      CodeModeStore::wait_answer("c", CellRecord{"code", std::nullopt, "e", CellStatus::kFailed})
          .dump(),
      R"({"cell_id":"c","error":"e","scene":null,"status":"failed"})");
}

}  // namespace
}  // namespace tavolen::core::code_mode
