#pragma once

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
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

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
  // Held by the waker while it posts the resumption (see Wakeups::post).
  std::mutex posting;
};

// Resumptions gathered while a primitive's lock is held and posted once it
// is released (declare it before the lock). Posting never happens under the
// lock: while an io_context shuts down, posting destroys the handler at once,
// and with it coroutine frames whose destructors may take the same lock.
class Wakeups {
 public:
  Wakeups() = default;
  Wakeups(const Wakeups&) = delete;
  Wakeups& operator=(const Wakeups&) = delete;
  // Posting throws only when memory runs out; a wake lost then would leave a
  // coroutine parked for ever, so ending the process is the intended outcome.
  // NOLINTNEXTLINE(bugprone-exception-escape): throws only on allocation failure
  ~Wakeups() {
    if (first_) post(*first_);
    for (auto& ready : more_) post(ready);
  }

  void add(std::shared_ptr<ParkedWaiter> waiter, boost::system::error_code error) {
    if (!first_) {
      first_.emplace(Ready{std::move(waiter), error});
    } else {
      more_.push_back(Ready{std::move(waiter), error});
    }
  }

 private:
  struct Ready {
    std::shared_ptr<ParkedWaiter> waiter;
    boost::system::error_code error;
  };

  static void post(Ready& ready) {
    // The work-tracking executor travels with the completion, so the waker
    // (perhaps a plain thread) holds nothing of the context once it is posted.
    // The resumption waits until the waker has left post() and dropped its
    // copy of the executor (perhaps the last hold on a strand of the
    // context): once the coroutine has run on, its side may destroy the
    // runtime, while post() may still be waking one of the runtime's threads.
    auto& waiter = *ready.waiter;
    std::unique_lock still_posting(waiter.posting);
    auto target =
        boost::asio::prefer(waiter.executor, boost::asio::execution::outstanding_work.untracked);
    boost::asio::post(target,
                      [handler = std::move(waiter.handler), work = std::move(waiter.executor),
                       parked = ready.waiter, error = ready.error]() mutable {
                        { std::lock_guard posted(parked->posting); }
                        std::move(handler)(error);
                      });
  }

  std::optional<Ready> first_;  // most wakes resume one coroutine: no allocation
  std::vector<Ready> more_;
};

// The coroutines waiting on one condition of a primitive. The primitive's
// mutex guards the list: every member is called with that mutex held. Woken
// coroutines go into a Wakeups, which resumes them after the lock is released.
class WaitList {
 public:
  bool empty() const { return waiters_.empty(); }

  void wake_one(Wakeups& wakeups) {
    if (waiters_.empty()) return;
    wakeups.add(std::move(waiters_.front()), {});
    waiters_.pop_front();
  }

  void wake_all(Wakeups& wakeups) {
    for (auto& waiter : waiters_) wakeups.add(std::move(waiter), {});
    waiters_.clear();
  }

  void add(std::shared_ptr<ParkedWaiter> waiter) { waiters_.push_back(std::move(waiter)); }

  // Completes the waiter with "operation aborted" when it is still parked here.
  void cancel(const std::shared_ptr<ParkedWaiter>& waiter, Wakeups& wakeups) {
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
      if (*it == waiter) {
        wakeups.add(std::move(*it), boost::asio::error::operation_aborted);
        waiters_.erase(it);
        return;
      }
    }
  }

 private:
  std::list<std::shared_ptr<ParkedWaiter>> waiters_;
};

// (Call sites build the awaitable in a named local: the co_await rule of
// runtime/executor.h.)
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
  auto initiation = [owner = std::move(owner), &mutex, &list,
                     ready = std::move(ready)](auto handler) mutable {
    auto slot = asio::get_associated_cancellation_slot(handler);
    Executor home = asio::prefer(asio::get_associated_executor(handler),
                                 asio::execution::outstanding_work.tracked);
    auto waiter = std::make_shared<ParkedWaiter>(std::move(handler), std::move(home));

    Wakeups wakeups;
    std::lock_guard lock(mutex);
    if (ready()) {
      wakeups.add(std::move(waiter), {});
      return;
    }
    list.add(waiter);
    if (slot.is_connected()) {
      slot.assign([owner, &mutex, &list,
                   weak = std::weak_ptr<ParkedWaiter>(waiter)](asio::cancellation_type) {
        auto parked = weak.lock();
        if (!parked) return;
        Wakeups wakeups;
        std::lock_guard lock(mutex);
        list.cancel(parked, wakeups);
      });
    }
  };
  return asio::async_initiate<const asio::use_awaitable_t<>, void(boost::system::error_code)>(
      std::move(initiation), asio::use_awaitable);
}

}  // namespace tavolen::runtime::detail
