#include "runtime/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "runtime/runtime.h"

namespace tavolen::runtime {
namespace {

TEST(BlockingPool, RunsOnAPoolThreadAndResumesOnTheCallersExecutor) {
  Runtime runtime(2);
  BlockingPool pool(2);
  auto strand = boost::asio::make_strand(runtime.executor());
  auto work = [&]() -> Awaitable<bool> {
    auto caller = std::this_thread::get_id();
    auto work = [] { return std::this_thread::get_id(); };
    auto worker = co_await pool.run(std::move(work));
    bool back_home = strand.running_in_this_thread();
    co_return worker != caller&& back_home;
  };
  EXPECT_TRUE(runtime.block_on(boost::asio::co_spawn(strand, work(), boost::asio::use_awaitable)));
}

TEST(BlockingPool, GivesValuesRunsVoidWorkAndPassesExceptionsOn) {
  Runtime runtime(1);
  auto& pool = default_blocking_pool();
  EXPECT_EQ(runtime.block_on(pool.run([] { return std::string("done"); })), "done");
  int counter = 0;
  runtime.block_on(pool.run([&] { counter = 3; }));
  EXPECT_EQ(counter, 3);
  EXPECT_THROW(runtime.block_on(pool.run([]() -> int { throw std::runtime_error("x"); })),
               std::runtime_error);
}

TEST(BlockingPool, ARuntimeDestroyedRightAfterItsLastCompletionIsNotTouchedAgain) {
  // The pool outlives every runtime here, as the process-wide pool does; under
  // a sanitizer a pool thread still inside the wake-up of a freed runtime shows.
  BlockingPool pool(4);
  for (int round = 0; round < 300; ++round) {
    auto runtime = std::make_unique<Runtime>(1);
    EXPECT_EQ(runtime->block_on(pool.run([round] { return round; })), round);
    runtime.reset();
  }
}

TEST(BlockingPool, ARuntimeDroppedWhileAJobRunsWaitsForTheJobToLetGo) {
  // The task awaiting the job goes with the runtime, but the job runs on and
  // will post its completion to the runtime's context.
  BlockingPool pool(2);
  std::promise<void> job_started;
  std::promise<void> release_job;
  std::promise<void> runtime_gone;
  std::atomic<bool> job_done = false;
  auto runtime = std::make_unique<Runtime>(1);
  boost::asio::co_spawn(
      runtime->executor(),
      [&]() -> Awaitable<void> {
        auto work = [&, released = release_job.get_future()] {
          job_started.set_value();
          released.wait();
          job_done = true;
        };
        co_await pool.run(std::move(work));
      },
      boost::asio::detached);
  job_started.get_future().wait();
  // Releases the job once the runtime is gone, or after a moment if dropping
  // the runtime waits for the job, as it must.
  std::thread releaser([&, gone = runtime_gone.get_future()] {
    gone.wait_for(std::chrono::milliseconds(200));
    release_job.set_value();
  });
  runtime.reset();
  runtime_gone.set_value();
  releaser.join();
  EXPECT_TRUE(job_done) << "the runtime's context went while a job would still post to it";
}

// Waits until every thread the pool started waits for a job again: a job's
// answer reaches its caller before the thread that ran it is idle.
bool wait_until_idle(BlockingPool& pool) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pool.idle_threads() != pool.started_threads()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

// No thread before the first job; jobs one after another, each queued once
// the last has left its thread, share one thread; jobs that wait for each
// other each get a thread, up to the limit, so none waits behind another
// below it.
TEST(BlockingPool, StartsThreadsAsJobsNeedThem) {
  Runtime runtime(1);
  BlockingPool pool(3);
  EXPECT_EQ(pool.started_threads(), 0U);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(runtime.block_on(pool.run([round] { return round; })), round);
    ASSERT_TRUE(wait_until_idle(pool)) << "the pool's thread never waited again";
  }
  EXPECT_EQ(pool.started_threads(), 1U);

  // Three jobs that each finish only once all three have started (or, with
  // a pool that failed to grow, give up after a long bound).
  std::mutex mutex;
  std::condition_variable all_started;
  int started = 0;
  std::latch finished(3);
  for (int i = 0; i < 3; ++i) {
    auto job = [&] {
      std::unique_lock lock(mutex);
      ++started;
      all_started.notify_all();
      all_started.wait_for(lock, std::chrono::seconds(30), [&] { return started == 3; });
    };
    boost::asio::co_spawn(runtime.executor(), pool.run(std::move(job)),
                          [&](const std::exception_ptr&) { finished.count_down(); });
  }
  finished.wait();
  EXPECT_EQ(started, 3);
  EXPECT_EQ(pool.started_threads(), 3U);
}

}  // namespace
}  // namespace tavolen::runtime
