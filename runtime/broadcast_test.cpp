/*
 * Checks the broadcast channel from both ends: what each receiver sees, what a slow one loses and
 * what a late one misses. Most tests send first, destroy the sender by moving it into a
 * short-lived scope, then collect what is left with `drain`. That destruction matters, because
 * `drain` returns only once `recv` yields an empty optional.
 */
#include "runtime/broadcast.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/task.h"

namespace tavolen::runtime {
namespace {

Awaitable<std::vector<int>> drain(BroadcastReceiver<int>& receiver) {
  std::vector<int> seen;
  for (;;) {
    auto item = co_await receiver.recv();
    if (!item) break;
    seen.push_back(*item);
  }
  co_return seen;
}

TEST(Broadcast, EveryReceiverGetsEveryItemInOrderThenTheEnd) {
  Runtime runtime(2);
  auto [sender, first] = broadcast<int>(runtime.executor(), 8);
  auto second = sender.subscribe();
  for (int i = 0; i < 5; ++i) sender.send(i);
  { auto gone = std::move(sender); }
  EXPECT_EQ(runtime.block_on(drain(first)), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(runtime.block_on(drain(second)), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Broadcast, SlowReceiverLosesTheOldestSilently) {
  Runtime runtime(1);
  auto [sender, slow] = broadcast<int>(runtime.executor(), 4);
  for (int i = 0; i < 10; ++i) sender.send(i);
  sender.send(10);
  { auto gone = std::move(sender); }
  // Eleven items (0 to 10) went through a capacity of 4, so the last four remain and 11 - 4 = 7
  // are counted as lost.
  EXPECT_EQ(runtime.block_on(drain(slow)), (std::vector<int>{7, 8, 9, 10}));
  EXPECT_EQ(slow.lost(), 7u);
}

TEST(Broadcast, WaitingReceiverWakesOnSendFromAnotherThread) {
  Runtime runtime(4);
  // Room for 128 exceeds the 100 items sent, so nothing is lost even if the consumer runs only
  // after the producer has ended.
  auto [sender, receiver] = broadcast<int>(runtime.executor(), 128);
  auto consumer = spawn(runtime.executor(), drain(receiver));
  std::thread producer([s = std::move(sender)]() mutable {
    for (int i = 0; i < 100; ++i) s.send(i);
  });
  producer.join();
  auto seen = runtime.block_on(consumer.join());
  ASSERT_TRUE(seen.has_value());
  std::vector<int> sent(100);
  std::iota(sent.begin(), sent.end(), 0);
  EXPECT_EQ(seen, std::make_optional(sent));
}

TEST(Broadcast, ItemsSentWithoutReceiversAreDroppedAndNewSubscribersStartAtTheEnd) {
  Runtime runtime(1);
  auto [sender, receiver] = broadcast<int>(runtime.executor(), 4);
  { auto gone = std::move(receiver); }
  EXPECT_EQ(sender.receiver_count(), 0u);
  sender.send(1);
  auto late = sender.subscribe();
  sender.send(2);
  // The 1 was sent while no receiver existed, so the late subscriber's first item is 2.
  EXPECT_EQ(late.try_recv(), 2);
  EXPECT_EQ(late.try_recv(), std::nullopt);
}

}  // namespace
}  // namespace tavolen::runtime
