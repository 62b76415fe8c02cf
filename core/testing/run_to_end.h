#pragma once

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/runtime.h"
#include "runtime/sleep.h"
#include "runtime/task.h"

namespace tavolen::testing {

// Far above any wait seen under the sanitizers: reaching it means a wake-up
// was lost, and failing then names the test instead of hanging the run.
inline constexpr std::chrono::seconds kHangBound{120};

// The task's result, or none when it has not ended within `bound`.
template <class T>
runtime::Awaitable<std::optional<typename runtime::Task<T>::JoinResult>> join_within(
    runtime::Task<T>& task, std::chrono::steady_clock::duration bound) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto joining = task.join();
  auto expiry = runtime::sleep_for(bound);
  auto first = std::move(joining) || std::move(expiry);
  auto winner = co_await std::move(first);
  if (winner.index() == 1) co_return std::nullopt;
  co_return std::get<0>(std::move(winner));
}

// Runs `work` on the runtime to its end and gives its result. The test
// fails, and the program stops, when the work was aborted (nothing here
// aborts it, so there would be no result to go on with) or had not ended
// within kHangBound.
template <class T>
T run_to_end(runtime::Runtime& runtime, runtime::Awaitable<T> work) {
  auto task = runtime::spawn(runtime.executor(), std::move(work));
  auto bounded = runtime.block_on(join_within(task, kHangBound));
  if (!bounded) {
    ADD_FAILURE() << "still waiting after " << kHangBound.count() << " s: a lost wake-up";
    std::abort();
  }
  auto joined = std::move(*bounded);
  if (!joined) {
    ADD_FAILURE() << "the work was aborted";
    std::abort();
  }
  if constexpr (!std::is_void_v<T>) return std::move(*joined);
}

}  // namespace tavolen::testing
