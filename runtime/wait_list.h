#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "runtime/executor.h"

namespace tavolen::runtime::detail {

// One coroutine parked until another party (any thread) wakes it.
// (Built in place: Boost 1.81's any_completion_handler move-assignment
// recurses without end, so it is never assigned.)
struct ParkedWaiter {
  template <class Handler>
  ParkedWaiter(Handler&& handler, Executor executor)
      : handler(std::forward<Handler>(handler)), executor(std::move(executor)) {}

  boost::asio::any_completion_handler<void(boost::system::error_code)> handler;
  // The coroutine's own executor, holding outstanding work so that the
  // io_context does not run dry while the coroutine waits for a plain thread.
  Executor executor;
};

// The coroutines waiting on one condition of a primitive. The primitive's
// mutex guards the list: every member is called with that mutex held.
// Waking never runs a coroutine inline; its resumption is posted to its own
// executor, so wakers may hold locks.
class WaitList {
 public:
  bool empty() const { return waiters_.empty(); }

  void wake_one() {
    if (waiters_.empty()) return;
    auto waiter = std::move(waiters_.front());
    waiters_.pop_front();
    complete(*waiter, {});
  }

  void wake_all() {
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) complete(*waiter, {});
  }

  void add(std::shared_ptr<ParkedWaiter> waiter) { waiters_.push_back(std::move(waiter)); }

  // Completes the waiter with "operation aborted" when it is still parked here.
  void cancel(const std::shared_ptr<ParkedWaiter>& waiter) {
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
      if (*it == waiter) {
        waiters_.erase(it);
        complete(*waiter, boost::asio::error::operation_aborted);
        return;
      }
    }
  }

  static void complete(ParkedWaiter& waiter, boost::system::error_code error) {
    boost::asio::post(waiter.executor, [handler = std::move(waiter.handler), error]() mutable {
      std::move(handler)(error);
    });
  }

 private:
  std::list<std::shared_ptr<ParkedWaiter>> waiters_;
};

// (Call sites build the awaitable in a named local: g++ 12 destroys a lambda
// with captures twice when it is a temporary inside a co_await operand.)
//
// Suspends the calling coroutine on `list` until it is woken, unless `ready()`
// already holds. `ready` is evaluated under `mutex`, which guards `list`;
// `owner` keeps both alive while the coroutine is parked. Callers check their
// condition again after waking (a wake is a hint, not a guarantee).
// When the coroutine's task is aborted, the wait ends by throwing
// boost::system::system_error (operation_aborted), which unwinds the task.
template <class Ready>
Awaitable<void> park(std::shared_ptr<void> owner, std::mutex& mutex, WaitList& list, Ready ready) {
  namespace asio = boost::asio;
  auto initiation = [owner = std::move(owner), &mutex, &list, ready = std::move(ready)](
                        auto handler) mutable {
    auto slot = asio::get_associated_cancellation_slot(handler);
    Executor home =
        asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    auto waiter = std::make_shared<ParkedWaiter>(std::move(handler), std::move(home));

    std::lock_guard lock(mutex);
    if (ready()) {
      WaitList::complete(*waiter, {});
      return;
    }
    list.add(waiter);
    if (slot.is_connected()) {
      slot.assign([owner, &mutex, &list, weak = std::weak_ptr<ParkedWaiter>(waiter)](
                      asio::cancellation_type) {
        auto parked = weak.lock();
        if (!parked) return;
        std::lock_guard lock(mutex);
        list.cancel(parked);
      });
    }
  };
  return asio::async_initiate<const asio::use_awaitable_t<>, void(boost::system::error_code)>(
      std::move(initiation), asio::use_awaitable);
}

}  // namespace tavolen::runtime::detail
