/*
 * Exercises the bounded queue in two settings: on an io_context that the test polls by hand, so a
 * parked coroutine can be inspected between steps, and on a Runtime with worker threads or a plain
 * std::thread, for ordering and blocking under real concurrency. In the hand-stepped tests a
 * coroutine moves only inside settle(), so they act on the queue, settle, then check. An end is
 * dropped in mid-test by moving it into a local of a nested block, whose closing brace runs the
 * destructor.
 */
#include "runtime/mpsc.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>
#include <vector>

#include "runtime/cancellation_token.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace tavolen::runtime {
namespace {

// A single-threaded context that the test steps by hand, so it can look at
// the state while a sender waits.
class MpscOnOneThread : public ::testing::Test {
 protected:
  Executor executor() { return io_.get_executor(); }
  void settle() {
    // A context that ran out of work counts as stopped, and poll() would then return without
    // running anything.
    io_.restart();
    // Runs what is ready, including handlers queued meanwhile, and returns instead of waiting, so
    // a parked coroutine stays parked.
    io_.poll();
  }
  boost::asio::io_context io_;
};

TEST_F(MpscOnOneThread, FullQueueMakesTheSenderWaitUntilThereIsRoom) {
  auto [sender, receiver] = channel<int>(executor(), 2);
  int one = 1, two = 2, three = 3;
  ASSERT_TRUE(sender.try_send(one));
  ASSERT_TRUE(sender.try_send(two));
  EXPECT_FALSE(sender.try_send(three));
  EXPECT_EQ(three, 3);  // untouched when refused

  // Both places are taken, so this send parks among the waiting senders.
  auto waiting = spawn(executor(), sender.send(3));
  settle();
  EXPECT_FALSE(waiting.is_finished());

  // Taking 1 frees a place and wakes the sender, but 3 is queued, behind 2, only when settle()
  // resumes it.
  EXPECT_EQ(receiver.try_recv(), 1);
  settle();
  EXPECT_TRUE(waiting.is_finished());
  EXPECT_EQ(receiver.try_recv(), 2);
  EXPECT_EQ(receiver.try_recv(), 3);
  EXPECT_EQ(receiver.try_recv(), std::nullopt);
}

TEST_F(MpscOnOneThread, DroppingTheReceiverFailsWaitingAndLaterSends) {
  auto [sender, receiver] = channel<int>(executor(), 1);
  int first = 1;
  ASSERT_TRUE(sender.try_send(first));
  std::optional<bool> outcome;
  // The lambda holds its own copy of the sender, and co_spawn keeps the lambda alive while its
  // coroutine runs.
  boost::asio::co_spawn(
      executor(), [&, s = sender]() mutable -> Awaitable<void> { outcome = co_await s.send(2); },
      boost::asio::detached);
  settle();
  EXPECT_FALSE(outcome.has_value());

  { auto gone = std::move(receiver); }
  settle();
  // Dropping the receiver also empties the queue, so there is room again; send still fails because
  // it tests receiver_open before has_room.
  EXPECT_EQ(outcome, false);
  EXPECT_TRUE(sender.is_closed());
  int later = 3;
  EXPECT_FALSE(sender.try_send(later));
  // Returns at once although this is the only thread: a closed receiver satisfies the wait's
  // condition.
  EXPECT_FALSE(sender.blocking_send(4));
}

TEST_F(MpscOnOneThread, ReceiverSeesTheEndOnlyAfterTheLastSenderAndTheQueueDrained) {
  auto [sender, receiver] = channel<int>(executor(), 4);
  // Raises the sender count to 2, so dropping the original below does not end the queue.
  auto copy = sender;
  int a = 1, b = 2;
  sender.try_send(a);
  copy.try_send(b);
  { auto gone = std::move(sender); }

  std::vector<std::optional<int>> seen;
  boost::asio::co_spawn(
      executor(),
      [&, r = std::move(receiver)]() mutable -> Awaitable<void> {
        for (int i = 0; i < 3; ++i) seen.push_back(co_await r.recv());
      },
      boost::asio::detached);
  settle();
  // The third recv is parked: the queue is empty, but the count is still 1.
  ASSERT_EQ(seen.size(), 2u);  // waits: one sender is still there
  { auto gone = std::move(copy); }
  settle();
  EXPECT_EQ(seen, (std::vector<std::optional<int>>{1, 2, std::nullopt}));
}

TEST_F(MpscOnOneThread, CloseRefusesSendsButKeepsWhatIsQueued) {
  auto [sender, receiver] = channel<int>(executor(), 4);
  int a = 7, b = 8;
  sender.try_send(a);
  receiver.close();
  EXPECT_FALSE(sender.try_send(b));
  EXPECT_TRUE(sender.is_closed());
  EXPECT_EQ(receiver.try_recv(), 7);
  // Starts as a value, so that nullopt below can only have come from recv.
  std::optional<int> last = -1;
  boost::asio::co_spawn(
      executor(), [&]() -> Awaitable<void> { last = co_await receiver.recv(); },
      boost::asio::detached);
  settle();
  // The sender still exists; the end comes from the closed receiver together with the drained
  // queue.
  EXPECT_EQ(last, std::nullopt);
}

TEST_F(MpscOnOneThread, ReadableWaitsForAValueOrTheEndAndTakesNothing) {
  auto [sender, receiver] = channel<int>(executor(), 4);
  std::vector<bool> seen;
  boost::asio::co_spawn(
      executor(),
      [&]() -> Awaitable<void> {
        // The first pass sees the value twice and then removes it; the second parks until the
        // sender goes and records a single false.
        for (int i = 0; i < 2; ++i) {
          seen.push_back(co_await receiver.readable());
          if (seen.back()) seen.push_back(co_await receiver.readable());  // still there
          (void)receiver.try_recv();
        }
      },
      boost::asio::detached);
  settle();
  EXPECT_TRUE(seen.empty());
  int value = 1;
  ASSERT_TRUE(sender.try_send(value));
  settle();
  EXPECT_EQ(seen, (std::vector<bool>{true, true}));
  { auto gone = std::move(sender); }
  settle();
  EXPECT_EQ(seen, (std::vector<bool>{true, true, false}));
}

// A race whose other branch is resumed first while a value arrives: the
// losing branch's result is dropped, so a wait that had taken the value
// (recv) would lose it; readable leaves it queued for the next look.
TEST_F(MpscOnOneThread, AReadableWaitThatLosesARaceLeavesTheValueQueued) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto [sender, receiver] = channel<int>(executor(), 4);
  CancellationToken other;
  std::optional<std::size_t> winner;
  boost::asio::co_spawn(
      executor(),
      [&]() -> Awaitable<void> {
        auto waiting = receiver.readable();
        auto stop = other.cancelled();
        // The index of the result tells which branch won: 0 for readable, 1 for the token.
        auto first = co_await (std::move(waiting) || std::move(stop));
        winner = first.index();
      },
      boost::asio::detached);
  settle();
  ASSERT_FALSE(winner.has_value());

  other.cancel();  // its resumption is queued first, so it wins
  int value = 5;
  ASSERT_TRUE(sender.try_send(value));
  settle();
  EXPECT_EQ(winner, 1u);
  EXPECT_EQ(receiver.try_recv(), 5);
}

// Sends 8 * 2000 = 16000 pairs through 16 places, so producers have to wait for room. The original
// sender is dropped once all are spawned, because consume loops until the last copy is gone.
TEST(Mpsc, ManyProducersOnManyThreadsKeepEachProducersOrder) {
  constexpr int kProducers = 8;
  constexpr int kEach = 2000;
  Runtime runtime(4);
  auto [sender, receiver] = channel<std::pair<int, int>>(runtime.executor(), 16);
  // Dropping a Task handle aborts its task, so the handles are kept until the values are consumed.
  std::vector<Task<void>> producers;
  for (int p = 0; p < kProducers; ++p) {
    // The lambda captures nothing and takes the sender by value: the coroutine outlives this loop
    // pass, and its frame must own what it uses.
    auto produce = [](Sender<std::pair<int, int>> out, int p) -> Awaitable<void> {
      for (int i = 0; i < kEach; ++i) co_await out.send({p, i});
    };
    producers.push_back(spawn(runtime.executor(), produce(sender, p)));
  }
  { auto gone = std::move(sender); }

  auto consume = [](Receiver<std::pair<int, int>> in) -> Awaitable<bool> {
    std::vector<int> next(kProducers, 0);
    int total = 0;
    for (;;) {
      auto item = co_await in.recv();
      if (!item) break;
      // next[p] is the number due from producer p: after {3, 0} and {3, 1} it is 2, and anything
      // else from 3 fails the test.
      if (item->second != next[item->first]++) co_return false;
      ++total;
    }
    // The order check finds gaps and repeats; the count also finds values missing at a producer's
    // tail.
    co_return total == kProducers* kEach;
  };
  EXPECT_TRUE(runtime.block_on(consume(std::move(receiver))));
}

TEST(Mpsc, BlockingSendFromAPlainThreadWaitsForRoom) {
  Runtime runtime(2);
  auto [sender, receiver] = channel<int>(runtime.executor(), 1);
  // The only sender moves into the thread, so the receive loop ends when the thread is done with
  // it.
  std::thread producer([s = std::move(sender)]() mutable {
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(s.blocking_send(i));
  });
  auto consume = [](Receiver<int> in) -> Awaitable<int> {
    int expected = 0;
    for (;;) {
      auto value = co_await in.recv();
      if (!value) break;
      // With values 0 to 499 in order, expected ends at 500; -1 reports a value out of place.
      if (*value != expected) co_return -1;
      ++expected;
    }
    co_return expected;
  };
  // Receiving comes before the join: with one place in the queue, the producer cannot finish until
  // its values are taken.
  EXPECT_EQ(runtime.block_on(consume(std::move(receiver))), 500);
  producer.join();
}

TEST(Mpsc, BlockedPlainThreadIsReleasedWhenTheReceiverGoes) {
  Runtime runtime(1);
  auto [sender, receiver] = channel<int>(runtime.executor(), 1);
  ASSERT_TRUE(sender.blocking_send(1));
  std::promise<bool> result;
  std::thread producer([&, s = sender]() mutable { result.set_value(s.blocking_send(2)); });
  auto future = result.get_future();
  // The first value fills the only place, so the second send must still be blocked.
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  { auto gone = std::move(receiver); }
  // False whether the thread was already waiting, and is notified, or arrives later and finds the
  // receiver closed.
  EXPECT_FALSE(future.get());
  producer.join();
}

}  // namespace
}  // namespace tavolen::runtime
