/*
 * Checks cancellation tokens alone, in parent and child trees, and as awaitables that tasks wait
 * on or race against a sleep. Waiting tests spawn `cancelled()` on a runtime and join the task, so
 * a missed wakeup shows up as a hang rather than a failed comparison. Tree tests need no runtime,
 * since `cancel` marks every reachable descendant before it returns.
 */
#include "runtime/cancellation_token.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <optional>
#include <thread>

#include "runtime/runtime.h"
#include "runtime/sleep.h"
#include "runtime/task.h"

namespace tavolen::runtime {
namespace {

TEST(CancellationToken, CopiesShareOneStateThatStaysFired) {
  CancellationToken token;
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is what is tested
  const CancellationToken copy = token;
  EXPECT_FALSE(copy.is_cancelled());
  token.cancel();
  EXPECT_TRUE(copy.is_cancelled());
  // A second cancel finds the flag set and returns early.
  token.cancel();
  EXPECT_TRUE(token.is_cancelled());
}

TEST(CancellationToken, WakesAWaiterCancelledFromAnotherThread) {
  Runtime runtime(2);
  CancellationToken token;
  auto waiter = spawn(runtime.executor(), token.cancelled());
  // The cancel may come before or after the waiter parks; the test holds for both orders, since a
  // wait on a fired token completes at once.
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

// Returns the index of the side that ended first: 0 for the token, 1 for the sleep. The `||`
// operator cancels the loser and waits for it to end. The token is taken by value so the
// coroutine's frame keeps the shared state alive.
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
  // With an hour of sleep on the other side, only the fired token can end this race in reasonable
  // time, hence index 0.
  EXPECT_EQ(runtime.block_on(spawn(runtime.executor(), race(token, std::chrono::hours(1))).join()),
            std::optional<int>(0));
}

TEST(CancellationToken, ACancelReachesEveryDescendantButNeverAnAncestor) {
  CancellationToken root;
  const CancellationToken agent = root.child();
  const CancellationToken turn = agent.child();
  const CancellationToken sibling = root.child();

  turn.cancel();
  EXPECT_TRUE(turn.is_cancelled());
  EXPECT_FALSE(agent.is_cancelled());
  EXPECT_FALSE(root.is_cancelled());

  // Made after `turn` fired, this child starts unfired, because a child's cancel leaves its parent
  // untouched. Cancelling `agent` then reaches both, and `turn` simply returns early.
  const CancellationToken next_turn = agent.child();
  agent.cancel();
  EXPECT_TRUE(next_turn.is_cancelled());
  EXPECT_FALSE(sibling.is_cancelled());
  EXPECT_FALSE(root.is_cancelled());

  root.cancel();
  EXPECT_TRUE(sibling.is_cancelled());
}

TEST(CancellationToken, DroppingATokenCancelsNothing) {
  CancellationToken parent;
  std::optional<CancellationToken> child = parent.child();
  const CancellationToken grandchild = child->child();
  child.reset();  // the parent's only link to the grandchild's parent is weak
  EXPECT_FALSE(grandchild.is_cancelled());
  EXPECT_FALSE(parent.is_cancelled());
  // The grandchild still hangs below the dropped child, which the parent
  // no longer reaches; the grandchild's own copies are unaffected.
  {
    std::optional<CancellationToken> dropped_parent = CancellationToken();
    const CancellationToken orphan = dropped_parent->child();
    // A child holds no link upwards, so its state outlives the parent's.
    dropped_parent.reset();
    EXPECT_FALSE(orphan.is_cancelled());
  }
}

TEST(CancellationToken, AChildOfAFiredTokenIsBornFiredAndWakesItsWaiters) {
  Runtime runtime(1);
  CancellationToken parent;
  const CancellationToken early = parent.child();
  auto waiter = spawn(runtime.executor(), early.cancelled());
  parent.cancel();
  EXPECT_TRUE(runtime.block_on(waiter.join()));
  // A fired parent doesn't record the new child; `child` cancels it directly before returning it.
  EXPECT_TRUE(parent.child().is_cancelled());
}

}  // namespace
}  // namespace tavolen::runtime
