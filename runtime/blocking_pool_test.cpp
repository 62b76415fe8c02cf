#include "runtime/blocking_pool.h"

#include <gtest/gtest.h>

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <memory>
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

}  // namespace
}  // namespace tavolen::runtime
