/*
 * Checks that deferred steps run once however they are asked for: by racing threads, through a
 * pool, or not at all by a mere waiter. Counters and a recorded thread id show how often and where
 * the steps ran.
 */
#include "runtime/deferred_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/task.h"

namespace tavolen::runtime {
namespace {

Awaitable<void> an_empty_step() { co_return; }

TEST(DeferredWork, RunsOnceForEveryCallerAndEachReturnsOnlyOnceItHasRun) {
  std::atomic<int> runs{0};
  auto work = std::make_shared<DeferredWork>([&runs] { ++runs; });
  std::atomic<int> returned_unfinished{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      work->run();
      // Callers that lose the race must block inside `run`; one that returned early would be
      // counted here.
      if (!work->finished()) ++returned_unfinished;
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(returned_unfinished.load(), 0);
}

TEST(DeferredWork, AWaiterResumesOnceTheStepsRanWithoutStartingThem) {
  Runtime runtime(1);
  std::atomic<int> runs{0};
  auto work = std::make_shared<DeferredWork>([&runs] { ++runs; });
  Task<void> waiter = spawn(runtime.executor(), work->when_finished());
  // The one runtime thread has given the waiter its turn once this ran.
  runtime.block_on(an_empty_step());
  // The waiter has had its turn and is still pending with zero runs, so waiting didn't trigger the
  // steps.
  EXPECT_FALSE(waiter.is_finished());
  EXPECT_EQ(runs.load(), 0);
  work->run();
  EXPECT_TRUE(runtime.block_on(waiter.join()));
  EXPECT_EQ(runs.load(), 1);
  // Once finished, a wait ends at once.
  EXPECT_TRUE(runtime.block_on(spawn(runtime.executor(), work->when_finished()).join()));
}

TEST(DeferredWork, RunOnAPoolRunsTheStepsThereAndResumesAfterThem) {
  Runtime runtime(1);
  BlockingPool pool(1);
  const auto caller = std::this_thread::get_id();
  // Written on the pool's thread and read only after `block_on` returns, so it needs no lock.
  std::thread::id ran_on;
  auto work = std::make_shared<DeferredWork>([&ran_on] { ran_on = std::this_thread::get_id(); });
  auto running = [&]() -> Awaitable<bool> {
    auto first = work->run_on(pool);
    co_await std::move(first);
    const bool finished_at_resume = work->finished();
    // A second ask finds it done.
    auto again = work->run_on(pool);
    co_await std::move(again);
    co_return finished_at_resume;
  };
  EXPECT_TRUE(runtime.block_on(running()));
  // A default id would mean that the steps never ran.
  EXPECT_NE(ran_on, std::thread::id());
  EXPECT_NE(ran_on, caller);
}

}  // namespace
}  // namespace tavolen::runtime
