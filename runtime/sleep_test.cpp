/*
 * Runs sleep_unless_canceled on a one-thread Runtime and reads its answer through a future, once
 * with a wait that runs out and once with a wait that is canceled.
 */
#include "runtime/sleep.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>

#include "runtime/runtime.h"

namespace tavolen::runtime {
namespace {

using namespace std::chrono_literals;

TEST(SleepUnlessCanceled, TellsAWaitThatRanOutFromOneThatWasCanceled) {
  Runtime runtime(1);
  auto elapsed = boost::asio::co_spawn(runtime.executor(), sleep_unless_canceled(1ms),
                                       boost::asio::use_future);
  EXPECT_TRUE(elapsed.get());

  // A cancel ends the wait with its answer, not with an exception: get()
  // would rethrow one.
  boost::asio::cancellation_signal cancel;
  auto canceled = boost::asio::co_spawn(
      runtime.executor(), sleep_unless_canceled(1h),
      boost::asio::bind_cancellation_slot(cancel.slot(), boost::asio::use_future));
  std::promise<void> emitted;
  // The emit runs on the one worker, as the coroutine does, so it cannot race the coroutine's use
  // of the slot.
  boost::asio::post(runtime.executor(), [&] {
    cancel.emit(boost::asio::cancellation_type::terminal);
    emitted.set_value();
  });
  // The handler uses both locals by reference, so they must live until the emit is done.
  emitted.get_future().wait();
  EXPECT_FALSE(canceled.get());
}

}  // namespace
}  // namespace tavolen::runtime
