#include "runtime/cancellation_token.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <thread>

#include "runtime/runtime.h"
#include "runtime/sleep.h"
#include "runtime/task.h"

namespace tavolen::runtime {
namespace {

TEST(CancellationToken, CopiesShareOneStateThatStaysFired) {
  CancellationToken token;
  const CancellationToken copy = token;
  EXPECT_FALSE(copy.is_cancelled());
  token.cancel();
  EXPECT_TRUE(copy.is_cancelled());
  token.cancel();
  EXPECT_TRUE(token.is_cancelled());
}

TEST(CancellationToken, WakesAWaiterCancelledFromAnotherThread) {
  Runtime runtime(2);
  CancellationToken token;
  auto waiter = spawn(runtime.executor(), token.cancelled());
  std::thread stopper([token] { token.cancel(); });
  stopper.join();
  EXPECT_TRUE(runtime.block_on(waiter.join()));
}

TEST(CancellationToken, AWaitOnAFiredTokenCompletesAtOnce) {
  Runtime runtime(1);
  CancellationToken token;
  token.cancel();
  EXPECT_TRUE(runtime.block_on(spawn(runtime.executor(), token.cancelled()).join()));
}

Awaitable<int> race(CancellationToken token, std::chrono::milliseconds work) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto stop = token.cancelled();
  auto sleep = sleep_for(work);
  auto raced = std::move(stop) || std::move(sleep);
  auto winner = co_await std::move(raced);
  co_return static_cast<int>(winner.index());
}

TEST(CancellationToken, LosesARaceWithoutLeavingItsWaiterBehind) {
  Runtime runtime(2);
  CancellationToken token;
  EXPECT_EQ(
      runtime.block_on(spawn(runtime.executor(), race(token, std::chrono::milliseconds(1))).join()),
      std::optional<int>(1));
  // The losing wait was withdrawn: cancelling now wakes nobody and races on.
  token.cancel();
  EXPECT_EQ(runtime.block_on(spawn(runtime.executor(), race(token, std::chrono::hours(1))).join()),
            std::optional<int>(0));
}

}  // namespace
}  // namespace tavolen::runtime
