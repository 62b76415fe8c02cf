#include "base/run_together.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tavolen::base {
namespace {

TEST(RunTogetherTest, EveryStepRunsOnceBeforeTheCallReturns) {
  struct Case {
    std::size_t count;
    std::size_t threads;
  };
  for (const Case& c : {Case{0, 8}, Case{1, 8}, Case{3, 1}, Case{64, 8}, Case{200, 4}}) {
    std::vector<std::atomic<int>> runs(c.count);
    run_together(c.count, c.threads, [&](std::size_t i) { ++runs[i]; });
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(runs[i].load(), 1) << "step " << i << " of " << c.count;
    }
  }
}

// The helpers stand: however many groups run, the steps run on the caller
// and a bounded set of threads, not on new ones per group.
TEST(RunTogetherTest, ManyGroupsShareStandingThreads) {
  std::mutex mutex;
  std::set<pid_t> threads;
  const std::size_t limit = std::max<std::size_t>(8, std::thread::hardware_concurrency());
  for (int group = 0; group < 200; ++group) {
    std::atomic<int> started = 0;
    run_together(8, 8, [&](std::size_t) {
      ++started;
      {
        std::lock_guard lock(mutex);
        threads.insert(::gettid());
      }
      // A bounded spin that gives the helpers a chance to take steps too.
      for (int spin = 0; spin < 10000 && started.load() < 2; ++spin) std::this_thread::yield();
    });
  }
  EXPECT_LE(threads.size(), limit + 1);
  EXPECT_GT(threads.size(), 1U) << "no helper ever took a step";
}

// Steps that wait for each other: every one of them must run at once, the
// caller's among them, on helpers from the pool named, which starts one per
// helper wanted (a helper short, or one from another pool, and the steps
// would never all start: the steps give up waiting at one bound, so the
// test fails rather than hangs).
TEST(RunTogetherTest, StepsRunAllAtOnceOnTheHelpersNamed) {
  for (const std::size_t count : {2U, 16U, 64U}) {
    StandingThreads helpers(count);
    std::mutex mutex;
    std::condition_variable arrived_changed;
    std::size_t arrived = 0;
    std::atomic<std::size_t> met_all = 0;
    const auto give_up_at = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    run_together_on(helpers, count, count, [&](std::size_t) {
      std::unique_lock lock(mutex);
      ++arrived;
      arrived_changed.notify_all();
      if (arrived_changed.wait_until(lock, give_up_at, [&] { return arrived == count; })) ++met_all;
    });
    EXPECT_EQ(met_all.load(), count) << "steps " << count << " did not all run at once";
    EXPECT_EQ(helpers.started(), count - 1) << "steps " << count;
  }
}

}  // namespace
}  // namespace tavolen::base
