#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "runtime/executor.h"

namespace tavolen::runtime {

// Suspends the calling coroutine for `duration`; an aborted task stops here.
inline Awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// Suspends the calling coroutine for `duration`, or until the wait is
// canceled (as the losing side of a race is): true when the time ran out.
// A cancel ends the wait without an exception, which on a path taken at
// every start costs more than the wait it ends.
inline Awaitable<bool> sleep_unless_canceled(std::chrono::steady_clock::duration duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  const auto [waited] =
      co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return !waited;
}

}  // namespace tavolen::runtime
