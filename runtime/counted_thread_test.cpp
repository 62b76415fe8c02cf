#include "runtime/counted_thread.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "runtime/runtime.h"

namespace tavolen::runtime {
namespace {

TEST(CountedThread, RunsTheWorkOnAThreadOfItsOwn) {
  Runtime runtime(1);
  std::promise<std::thread::id> ran_on;
  auto ran = ran_on.get_future();
  ASSERT_TRUE(start_counted_thread(runtime.executor(), [&ran_on](const ClosingCheck&) {
    ran_on.set_value(std::this_thread::get_id());
  }));
  EXPECT_NE(ran.get(), std::this_thread::get_id());
}

TEST(CountedThread, ARuntimeDroppedWhileTheWorkRunsWaitsForItsLateReport) {
  // The work reports to the runtime after it has been told to go: dropping
  // the runtime must wait for it, or the report posts into a freed context.
  std::promise<void> release_work;
  std::promise<void> runtime_gone;
  auto reported = std::make_shared<bool>(false);
  auto runtime = std::make_unique<Runtime>(1);
  const Executor home = runtime->executor();
  ASSERT_TRUE(start_counted_thread(
      home, [home, reported, released = release_work.get_future()](const ClosingCheck&) {
        released.wait();
        boost::asio::post(home, [reported] { *reported = true; });
      }));
  // Releases the work once the runtime is gone, or after a moment if dropping
  // the runtime waits for the work, as it must.
  std::thread releaser([&, gone = runtime_gone.get_future()] {
    gone.wait_for(std::chrono::milliseconds(200));
    release_work.set_value();
  });
  runtime.reset();
  runtime_gone.set_value();
  releaser.join();
  EXPECT_TRUE(*reported) << "the runtime's context went before the work had reported";
}

TEST(CountedThread, TheWorkHearsWhenItsRuntimeBeginsToGo) {
  // Work that would run for ever ends once told; the runtime waits for it.
  std::promise<bool> closing_at_start;
  auto at_start = closing_at_start.get_future();
  auto runtime = std::make_unique<Runtime>(1);
  auto ended = std::make_shared<bool>(false);
  ASSERT_TRUE(start_counted_thread(runtime->executor(),
                                   [&closing_at_start, ended](const ClosingCheck& closing) {
                                     closing_at_start.set_value(closing());
                                     while (!closing()) std::this_thread::yield();
                                     *ended = true;
                                   }));
  EXPECT_FALSE(at_start.get());
  runtime.reset();
  EXPECT_TRUE(*ended);
}

}  // namespace
}  // namespace tavolen::runtime
