/*
 * Checks the reply slot on a real Runtime: delivery from another thread, a drop of either end, a
 * send that comes before the wait, and destruction of the runtime right after a send.
 */
#include "runtime/oneshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "runtime/runtime.h"
#include "runtime/task.h"

namespace tavolen::runtime {
namespace {

TEST(Oneshot, DeliversTheValueAcrossThreads) {
  Runtime runtime(4);
  auto [sender, receiver] = oneshot<std::string>(runtime.executor());
  // The coroutine starts suspended and reads the receiver only once it runs, so the receiver has
  // to stay in place.
  auto waiter = spawn(runtime.executor(), receiver.recv());
  std::thread replier([s = std::move(sender)]() mutable { EXPECT_TRUE(s.send("reply")); });
  replier.join();
  auto result = runtime.block_on(waiter.join());
  ASSERT_TRUE(result.has_value());
  // The outer optional is the task's result, the inner one is what recv gave.
  EXPECT_EQ(result, std::make_optional(std::optional<std::string>("reply")));
}

TEST(Oneshot, DroppingTheSenderUnsentWakesTheReceiverWithNothing) {
  Runtime runtime(2);
  auto [sender, receiver] = oneshot<int>(runtime.executor());
  auto waiter = spawn(runtime.executor(), receiver.recv());
  { auto gone = std::move(sender); }
  auto result = runtime.block_on(waiter.join());
  ASSERT_TRUE(result.has_value());
  // The task did finish, and what recv gave it is empty.
  EXPECT_EQ(result, std::make_optional(std::optional<int>()));
}

TEST(Oneshot, SendFailsWhenTheReceiverIsGoneAndDropsTheValue) {
  Runtime runtime(1);
  auto [sender, receiver] = oneshot<std::shared_ptr<int>>(runtime.executor());
  { auto gone = std::move(receiver); }
  EXPECT_TRUE(sender.is_closed());
  auto value = std::make_shared<int>(5);
  std::weak_ptr<int> watch = value;
  EXPECT_FALSE(sender.send(std::move(value)));
  // The local pointer was moved into send, so expiry shows that the refused value was destroyed.
  EXPECT_TRUE(watch.expired());
}

TEST(Oneshot, ValueSentBeforeTheReceiverWaitsIsKept) {
  Runtime runtime(1);
  auto [sender, receiver] = oneshot<int>(runtime.executor());
  EXPECT_TRUE(sender.send(9));
  // The wait's condition already holds, so no wake-up is needed.
  EXPECT_EQ(runtime.block_on(receiver.recv()), 9);
}

TEST(Oneshot, ARuntimeDestroyedRightAfterAPlainThreadsSendIsNotTouchedAgain) {
  // The runtime may go as soon as the value sent from a plain thread has
  // resumed its receiver; under a sanitizer a sender still inside the wake-up
  // of the freed runtime shows.
  for (int round = 0; round < 100; ++round) {
    // Declared outside the block so that the runtime is destroyed before the join, while the
    // thread may still be leaving send.
    std::thread replier;
    {
      Runtime runtime(1);
      auto [sender, receiver] = oneshot<int>(runtime.executor());
      replier = std::thread([s = std::move(sender), round]() mutable { s.send(round); });
      EXPECT_EQ(runtime.block_on(receiver.recv()), round);
    }
    replier.join();
  }
}

}  // namespace
}  // namespace tavolen::runtime
