/*
 * Hands one value from a single sender to a single receiver through a shared state guarded by a
 * mutex. The sending end settles that state once, by a value or by going away unsent; recv parks
 * until then and moves the value out. The receiving end marks itself gone when released, which
 * makes a later send fail.
 */
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/executor.h"
#include "runtime/wait_list.h"

namespace tavolen::runtime {

namespace detail {

// Both ends lock the mutex before touching the other fields, and recv hands park the same mutex
// along with its condition.
template <class T>
struct OneshotState {
  std::mutex mutex;
  std::optional<T> value;
  // The wait is for this flag and not for a value, so that a drop without one ends it too.
  bool sender_done = false;  // sent, or dropped unsent
  // Once set, send stores nothing more.
  bool receiver_gone = false;
  WaitList receiver_waiting;
};

}  // namespace detail

// The sending side of a one-shot reply slot. Move-only; dropping it unsent
// wakes the receiver with nullopt.
template <class T>
class OneshotSender {
 public:
  OneshotSender() = default;
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state)
      : state_(std::move(state)) {}
  // The source is left empty, so its destructor does not mark the slot as done.
  OneshotSender(OneshotSender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      // Overwriting an unused sender counts as dropping it: its receiver gets nullopt.
      release();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  OneshotSender(const OneshotSender&) = delete;
  OneshotSender& operator=(const OneshotSender&) = delete;
  ~OneshotSender() { release(); }

  // Delivers the value; false (value dropped) when the receiver is gone.
  // The sender is used up either way.
  bool send(T value) {
    // Emptying state_ first makes a second send fail and leaves the destructor nothing to release.
    auto state = std::exchange(state_, nullptr);
    if (!state) return false;
    // Declared before the lock, so it is destroyed after the mutex is released.
    detail::Wakeups wakeups;
    std::lock_guard lock(state->mutex);
    state->sender_done = true;
    // Waking before the value is stored is fine here: recv takes this mutex before it reads the
    // value.
    state->receiver_waiting.wake_all(wakeups);
    if (state->receiver_gone) return false;
    state->value.emplace(std::move(value));
    return true;
  }

  // Also true for a sender that is empty or already used.
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

 private:
  void release() {
    auto state = std::exchange(state_, nullptr);
    if (!state) return;
    detail::Wakeups wakeups;
    std::lock_guard lock(state->mutex);
    state->sender_done = true;
    state->receiver_waiting.wake_all(wakeups);
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

// The receiving side. Move-only.
template <class T>
class OneshotReceiver {
 public:
  OneshotReceiver() = default;
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state)
      : state_(std::move(state)) {}
  OneshotReceiver(OneshotReceiver&& other) noexcept
      : state_(std::exchange(other.state_, nullptr)) {}
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  OneshotReceiver(const OneshotReceiver&) = delete;
  OneshotReceiver& operator=(const OneshotReceiver&) = delete;
  ~OneshotReceiver() { release(); }

  // The sent value, or nullopt when the sender was dropped unsent.
  Awaitable<std::optional<T>> recv() {
    // The coroutine's own reference keeps the state alive while it is parked.
    auto state = state_;
    if (!state) co_return std::nullopt;
    auto parked = detail::park(state, state->mutex, state->receiver_waiting,
                               [&state] { return state->sender_done; });
    // No loop is needed, unlike in the queue: sender_done is never reset.
    co_await std::move(parked);
    std::lock_guard lock(state->mutex);
    // Leaves the slot empty, so a second recv gives nullopt.
    co_return std::exchange(state->value, std::nullopt);
  }

  // The value when it has been sent already.
  std::optional<T> try_recv() {
    // An empty result does not tell "not sent yet" from "dropped unsent" or "already taken".
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->value, std::nullopt);
  }

 private:
  void release() {
    auto state = std::exchange(state_, nullptr);
    if (!state) return;
    // Declared before the lock, so an untaken value is destroyed with the mutex free.
    std::optional<T> dropped;
    std::lock_guard lock(state->mutex);
    state->receiver_gone = true;
    dropped.swap(state->value);
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot(const Executor& /*executor*/) {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace tavolen::runtime
