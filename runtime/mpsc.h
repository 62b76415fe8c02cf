#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/executor.h"
#include "runtime/wait_list.h"

namespace tavolen::runtime {

namespace detail {

template <class T>
struct MpscState {
  explicit MpscState(std::size_t capacity) : capacity(capacity == 0 ? 1 : capacity) {}

  bool has_room() const { return queue.size() < capacity; }

  // Called with the mutex held after an item left the queue.
  void wake_a_sender(Wakeups& wakeups) {
    senders_waiting.wake_one(wakeups);
    if (blocked_threads > 0) room_or_closed.notify_all();
  }

  // Called with the mutex held once the receiver is closed or gone.
  void wake_every_sender(Wakeups& wakeups) {
    senders_waiting.wake_all(wakeups);
    if (blocked_threads > 0) room_or_closed.notify_all();
  }

  std::mutex mutex;
  const std::size_t capacity;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_open = true;
  WaitList receiver_waiting;
  WaitList senders_waiting;
  std::condition_variable room_or_closed;  // for blocking_send from plain threads
  std::size_t blocked_threads = 0;
};

}  // namespace detail

template <class T>
class Receiver;

// The sending end of a bounded multi-producer single-consumer queue. Copies
// share the queue; once the last copy is gone the receiver sees the end.
template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::MpscState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Waits for room, then queues the value. False (value dropped) when the
  // receiver is gone or closed.
  Awaitable<bool> send(T value) {
    auto state = state_;
    if (!state) co_return false;
    for (;;) {
      {
        detail::Wakeups wakeups;
        std::lock_guard lock(state->mutex);
        if (!state->receiver_open) co_return false;
        if (state->has_room()) {
          state->queue.push_back(std::move(value));
          state->receiver_waiting.wake_one(wakeups);
          co_return true;
        }
      }
      auto parked = detail::park(state, state->mutex, state->senders_waiting,
                                 [&state] { return !state->receiver_open || state->has_room(); });
      co_await std::move(parked);
    }
  }

  // Queues the value when there is room now. False when full or closed; the
  // value is then left untouched.
  bool try_send(T& value) {
    if (!state_) return false;
    detail::Wakeups wakeups;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_open || !state_->has_room()) return false;
    state_->queue.push_back(std::move(value));
    state_->receiver_waiting.wake_one(wakeups);
    return true;
  }

  // For plain threads (never a runtime thread): blocks until there is room.
  // False when the receiver is gone or closed.
  bool blocking_send(T value) {
    if (!state_) return false;
    detail::Wakeups wakeups;
    std::unique_lock lock(state_->mutex);
    ++state_->blocked_threads;
    state_->room_or_closed.wait(lock, [&] { return !state_->receiver_open || state_->has_room(); });
    --state_->blocked_threads;
    if (!state_->receiver_open) return false;
    state_->queue.push_back(std::move(value));
    state_->receiver_waiting.wake_one(wakeups);
    return true;
  }

  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_open;
  }

 private:
  void release() {
    if (!state_) return;
    {
      detail::Wakeups wakeups;
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) state_->receiver_waiting.wake_all(wakeups);
    }
    state_.reset();
  }

  std::shared_ptr<detail::MpscState<T>> state_;
};

// The receiving end. Move-only; dropping it closes the queue for the senders
// and drops what is still queued.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::MpscState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // The next value in queue order; nullopt once every sender is gone (or the
  // queue was closed) and the queue is drained.
  Awaitable<std::optional<T>> recv() {
    auto state = state_;
    if (!state) co_return std::nullopt;
    for (;;) {
      {
        detail::Wakeups wakeups;
        std::lock_guard lock(state->mutex);
        if (auto value = take_locked(*state, wakeups)) co_return value;
        if (at_end_locked(*state)) co_return std::nullopt;
      }
      auto parked = detail::park(state, state->mutex, state->receiver_waiting, [&state] {
        return !state->queue.empty() || at_end_locked(*state);
      });
      co_await std::move(parked);
    }
  }

  // Waits until a value is queued (true) or the queue has ended (false), and
  // takes nothing. Unlike recv it can lose a race (`||`) safely: a race that
  // another branch wins drops the losing branch's result, and a value recv
  // had already taken would be dropped with it; here the value stays queued.
  Awaitable<bool> readable() {
    auto state = state_;
    if (!state) co_return false;
    for (;;) {
      {
        std::lock_guard lock(state->mutex);
        if (!state->queue.empty()) co_return true;
        if (at_end_locked(*state)) co_return false;
      }
      auto parked = detail::park(state, state->mutex, state->receiver_waiting, [&state] {
        return !state->queue.empty() || at_end_locked(*state);
      });
      co_await std::move(parked);
    }
  }

  // The next value if one is queued now; never waits.
  std::optional<T> try_recv() {
    return try_recv_if([](const T&) { return true; });
  }

  // As try_recv, taking the next value only when `wanted` holds for it; one
  // it refuses stays first in the queue.
  template <class Predicate>
  std::optional<T> try_recv_if(Predicate wanted) {
    if (!state_) return std::nullopt;
    detail::Wakeups wakeups;
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty() || !wanted(std::as_const(state_->queue.front()))) return std::nullopt;
    return take_locked(*state_, wakeups);
  }

  // Refuses further sends; what is queued can still be received.
  void close() {
    if (!state_) return;
    detail::Wakeups wakeups;
    std::lock_guard lock(state_->mutex);
    state_->receiver_open = false;
    state_->wake_every_sender(wakeups);
  }

 private:
  static std::optional<T> take_locked(detail::MpscState<T>& state, detail::Wakeups& wakeups) {
    if (state.queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(state.queue.front()));
    state.queue.pop_front();
    state.wake_a_sender(wakeups);
    return value;
  }
  static bool at_end_locked(const detail::MpscState<T>& state) {
    return state.queue.empty() && (state.senders == 0 || !state.receiver_open);
  }

  void release() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      detail::Wakeups wakeups;
      std::lock_guard lock(state_->mutex);
      state_->receiver_open = false;
      dropped.swap(state_->queue);
      state_->wake_every_sender(wakeups);
    }
    state_.reset();
    // `dropped` is destroyed here, outside the lock: a queued value may own
    // handles whose destructors take this queue's lock.
  }

  std::shared_ptr<detail::MpscState<T>> state_;
};

// A bounded queue: a full queue makes the sender wait. `executor` is kept for
// symmetry with the other primitives; waiters resume on their own executors.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(const Executor& /*executor*/, std::size_t capacity) {
  auto state = std::make_shared<detail::MpscState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tavolen::runtime
