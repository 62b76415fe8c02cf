#include "runtime/task_strand.h"

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include "runtime/own_strand.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace tavolen::runtime {
namespace {

// How many strands the calling coroutine's steps pass through.
Awaitable<int> strand_depth() {
  Executor executor = co_await boost::asio::this_coro::executor;
  int depth = 0;
  while (const auto* strand = executor.target<boost::asio::strand<Executor>>()) {
    ++depth;
    executor = strand->get_inner_executor();
  }
  co_return depth;
}

// Starts a task from inside a task, `levels` deep; the innermost one tells
// its strand depth.
Awaitable<int> depth_of_nested_task(int levels) {
  if (levels == 0) {
    auto measuring = strand_depth();
    co_return co_await std::move(measuring);
  }
  const Executor executor = co_await boost::asio::this_coro::executor;
  auto inner = depth_of_nested_task(levels - 1);
  Task<int> task = spawn(executor, std::move(inner));
  auto joining = task.join();
  const auto depth = co_await std::move(joining);
  co_return depth.value_or(-1);
}

// The strand depth of a race run on its own strand inside a task.
Awaitable<int> depth_of_own_strand_race() {
  auto measuring = strand_depth();
  auto raced = on_own_strand(std::move(measuring));
  co_return co_await std::move(raced);
}

constexpr int kLevels = 6;

TEST(TaskStrand, OnOneThreadATaskStartedInsideTasksRunsOnOneStrand) {
  Runtime on_caller{Runtime::OnCallingThread{}};
  EXPECT_EQ(on_caller.block_on(depth_of_nested_task(kLevels)), 1);
  Runtime one_worker(1);
  EXPECT_EQ(one_worker.block_on(depth_of_nested_task(kLevels)), 1);

  Runtime runtime(1);
  Task<int> task = spawn(runtime.executor(), depth_of_own_strand_race());
  EXPECT_EQ(runtime.block_on(task.join()), std::optional<int>(1));
}

TEST(TaskStrand, WithSeveralThreadsATaskStaysInsideTheStrandOfTheTaskThatStartedIt) {
  // Each task's strand is made over its starter's, so that no task runs
  // beside the one that started it.
  Runtime runtime(2);
  EXPECT_EQ(runtime.block_on(depth_of_nested_task(kLevels)), kLevels);

  Task<int> task = spawn(runtime.executor(), depth_of_own_strand_race());
  EXPECT_EQ(runtime.block_on(task.join()), std::optional<int>(2));
}

TEST(TaskStrand, AContextNotMarkedSingleThreadedKeepsTheNesting) {
  boost::asio::io_context context(1);
  const Executor executor = context.get_executor();
  const auto outer = task_strand(executor);
  const auto inner = task_strand(Executor(outer));
  EXPECT_NE(inner.get_inner_executor().target<boost::asio::strand<Executor>>(), nullptr);

  boost::asio::make_service<SingleThreadedContext>(context);
  const auto flat = task_strand(Executor(task_strand(Executor(outer))));
  EXPECT_EQ(flat.get_inner_executor().target<boost::asio::strand<Executor>>(), nullptr);
}

}  // namespace
}  // namespace tavolen::runtime
