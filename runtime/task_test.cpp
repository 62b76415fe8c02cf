#include "runtime/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "runtime/mpsc.h"
#include "runtime/runtime.h"
#include "runtime/sleep.h"

namespace tavolen::runtime {
namespace {

using namespace std::chrono_literals;

// Sets its flag when destroyed: shows that a coroutine's locals were destroyed.
struct DestroyedFlag {
  std::promise<void>* destroyed;
  ~DestroyedFlag() { destroyed->set_value(); }
};

Awaitable<int> add(int a, int b) { co_return a + b; }
Awaitable<void> nothing() { co_return; }
Awaitable<int> fail() {
  throw std::runtime_error("boom");
  co_return 0;
}

// Waits on a queue that never delivers; counts how far it got.
Awaitable<int> wait_forever(Receiver<int> receiver, std::promise<void>* destroyed,
                            std::atomic<int>* steps) {
  DestroyedFlag flag{destroyed};
  auto own_receiver = std::move(receiver);  // destroyed before the flag
  steps->fetch_add(1);
  co_await own_receiver.recv();
  steps->fetch_add(1);  // never reached: the queue never delivers
  co_return 1;
}

TEST(Task, JoinGivesTheResult) {
  Runtime runtime(2);
  auto task = spawn(runtime.executor(), add(2, 3));
  auto result = runtime.block_on(task.join());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result, std::optional<int>(5));
  EXPECT_TRUE(task.is_finished());

  auto void_task = spawn(runtime.executor(), nothing());
  EXPECT_TRUE(runtime.block_on(void_task.join()));
}

TEST(Task, DroppingTheHandleStopsTheCoroutineAndDestroysItsLocals) {
  Runtime runtime(4);
  auto [sender, receiver] = channel<int>(runtime.executor(), 1);
  std::promise<void> destroyed;
  std::atomic<int> steps{0};
  {
    auto task = spawn(runtime.executor(), wait_forever(std::move(receiver), &destroyed, &steps));
    while (steps.load() == 0) std::this_thread::yield();
  }
  ASSERT_EQ(destroyed.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(steps.load(), 1);
  // The aborted coroutine's receiver went with it: the queue is closed.
  EXPECT_TRUE(sender.is_closed());
}

TEST(Task, AbortedTaskJoinsAsNothing) {
  Runtime runtime(2);
  auto [sender, receiver] = channel<int>(runtime.executor(), 1);
  std::promise<void> destroyed;
  std::atomic<int> steps{0};
  auto task = spawn(runtime.executor(), wait_forever(std::move(receiver), &destroyed, &steps));
  task.abort();
  EXPECT_EQ(runtime.block_on(task.join()), std::nullopt);
  EXPECT_TRUE(task.is_finished());

  auto sleeper = spawn(runtime.executor(), sleep_for(1h));
  sleeper.abort();
  EXPECT_FALSE(runtime.block_on(sleeper.join()));
}

TEST(Task, DetachedTaskRunsOn) {
  Runtime runtime(2);
  auto [sender, receiver] = channel<int>(runtime.executor(), 4);
  auto producer = [](Sender<int> out) -> Awaitable<void> {
    co_await sleep_for(10ms);
    co_await out.send(42);
  };
  spawn(runtime.executor(), producer(std::move(sender))).detach();
  EXPECT_EQ(runtime.block_on(receiver.recv()), 42);
}

TEST(Task, ExceptionEscapingTheCoroutineIsRethrownByJoin) {
  Runtime runtime(1);
  auto task = spawn(runtime.executor(), fail());
  EXPECT_THROW(runtime.block_on(task.join()), std::runtime_error);
}

TEST(Task, AbortAfterFinishIsHarmless) {
  Runtime runtime(2);
  auto task = spawn(runtime.executor(), add(1, 1));
  EXPECT_EQ(runtime.block_on(task.join()), 2);
  task.abort();
  EXPECT_TRUE(task.is_finished());
}

// Parks on a queue whose only sender it holds itself: nothing but its abort
// can ever free it.
Awaitable<void> park_on_own_queue(Executor executor, std::shared_ptr<int> alive) {
  auto [sender, receiver] = channel<int>(executor, 1);
  co_await receiver.recv();
  (void)alive;
}

TEST(Task, AbortsPostedJustBeforeTheRuntimeIsDestroyedStillFreeTheirTasks) {
  for (int round = 0; round < 3; ++round) {
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    {
      Runtime runtime(1);
      auto executor = runtime.executor();
      auto task = spawn(executor, park_on_own_queue(executor, std::move(alive)));
      // The one worker runs the task until it parks, then (posting order) a
      // handler that keeps it busy until the runtime is being stopped, so the
      // abort is still queued when the workers end.
      std::promise<void> busy;
      auto& context = static_cast<boost::asio::io_context&>(executor.context());
      boost::asio::post(executor, [&context, &busy] {
        busy.set_value();
        while (!context.stopped()) std::this_thread::yield();
      });
      busy.get_future().wait();
      task = {};  // posts the abort behind the busy handler
    }
    EXPECT_TRUE(watch.expired()) << "round " << round;
  }
}

}  // namespace
}  // namespace tavolen::runtime
