/*
 * Checks a Runtime that runs its work on the thread calling block_on. The work and a task it
 * spawns stay on that thread, work resumed after a wait on a pool thread comes back to it, and an
 * exception leaves through block_on. Where threads are compared, the coroutine folds its checks
 * into one bool, which the test then expects to be true.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "runtime/blocking_pool.h"
#include "runtime/task.h"

namespace tavolen::runtime {
namespace {

// Counts the entries of /proc/self/task, which on Linux has one directory per live thread.
std::size_t threads_of_this_process() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

Awaitable<int> doubled(int value) { co_return value * 2; }

TEST(RuntimeOnCallingThread, RunsTheWorkAndItsTasksOnTheCallerWithoutAThreadOfItsOwn) {
  const auto caller = std::this_thread::get_id();
  // Counted before the Runtime is made, so that a thread started by its constructor would show
  // too.
  const auto threads_before = threads_of_this_process();
  Runtime runtime{Runtime::OnCallingThread{}};
  auto work = [&]() -> Awaitable<bool> {
    const bool on_caller = std::this_thread::get_id() == caller;
    // (A thread that ended meanwhile is no fault; one more is.)
    const bool no_new_thread = threads_of_this_process() <= threads_before;
    // A task spawned by the work runs here too, and is joined.
    Task<int> task = spawn(runtime.executor(), doubled(21));
    auto joining = task.join();
    const auto joined = co_await std::move(joining);
    const bool all_here = on_caller && no_new_thread && joined == 42;
    co_return all_here;
  };
  EXPECT_TRUE(runtime.block_on(work()));
}

TEST(RuntimeOnCallingThread, ResumesWorkThatWaitedForAnotherThread) {
  Runtime runtime{Runtime::OnCallingThread{}};
  BlockingPool pool(1);
  const auto caller = std::this_thread::get_id();
  auto work = [&]() -> Awaitable<bool> {
    auto elsewhere = pool.run([] { return std::this_thread::get_id(); });
    const auto worker = co_await std::move(elsewhere);
    // The first half proves that the callable really ran elsewhere; without it, the second could
    // hold with no switch of threads.
    const bool resumed_here = worker != caller && std::this_thread::get_id() == caller;
    co_return resumed_here;
  };
  EXPECT_TRUE(runtime.block_on(work()));
}

TEST(RuntimeOnCallingThread, AnExceptionEscapingTheWorkIsRethrown) {
  Runtime runtime{Runtime::OnCallingThread{}};
  auto work = []() -> Awaitable<int> {
    throw std::runtime_error("failed");
    // Not reached, but it makes the lambda a coroutine; otherwise the call work() itself would
    // throw before block_on ran.
    co_return 0;
  };
  EXPECT_THROW(runtime.block_on(work()), std::runtime_error);
}

}  // namespace
}  // namespace tavolen::runtime
