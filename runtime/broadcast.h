#pragma once

#include <cstddef>
#include <cstdint>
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
struct BroadcastState {
  explicit BroadcastState(std::size_t capacity) : capacity(capacity == 0 ? 1 : capacity) {}

  std::mutex mutex;
  const std::size_t capacity;
  std::deque<T> items;               // the `capacity` most recent items
  std::uint64_t first_position = 0;  // position of items.front()
  std::size_t senders = 1;
  std::size_t receivers = 0;
  WaitList receivers_waiting;

  std::uint64_t end_position() const { return first_position + items.size(); }
};

}  // namespace detail

template <class T>
class BroadcastReceiver;

// The sending side of a broadcast channel. Copies share the channel; once the
// last copy is gone, receivers see the end after reading what is left.
template <class T>
class BroadcastSender {
 public:
  BroadcastSender() = default;
  explicit BroadcastSender(std::shared_ptr<detail::BroadcastState<T>> state)
      : state_(std::move(state)) {}
  BroadcastSender(const BroadcastSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock{state_->mutex};
      ++state_->senders;
    }
  }
  BroadcastSender(BroadcastSender&& other) noexcept
      : state_(std::exchange(other.state_, nullptr)) {}
  BroadcastSender& operator=(BroadcastSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~BroadcastSender() {
    if (!state_) return;
    detail::Wakeups wakeups;
    std::lock_guard lock{state_->mutex};
    if (--state_->senders == 0) state_->receivers_waiting.wake_all(wakeups);
  }

  // Never waits: when the channel is full the oldest item is overwritten.
  // Items sent while no receiver exists are lost to every later subscriber.
  void send(const T& value) {
    if (!state_) return;
    std::optional<T> overwritten;
    detail::Wakeups wakeups;
    std::lock_guard lock{state_->mutex};
    if (state_->receivers == 0) return;
    state_->items.push_back(value);
    if (state_->items.size() > state_->capacity) {
      overwritten.emplace(std::move(state_->items.front()));
      state_->items.pop_front();
      ++state_->first_position;
    }
    state_->receivers_waiting.wake_all(wakeups);
  }

  std::size_t receiver_count() const {
    if (!state_) return 0;
    std::lock_guard lock{state_->mutex};
    return state_->receivers;
  }

  // A new receiver that sees the items sent from now on.
  BroadcastReceiver<T> subscribe() const;

 private:
  std::shared_ptr<detail::BroadcastState<T>> state_;
};

// One receiving side. Move-only. A receiver more than `capacity` items behind
// loses the oldest ones silently and goes on with the oldest still held.
template <class T>
class BroadcastReceiver {
 public:
  BroadcastReceiver() = default;
  BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state, std::uint64_t position)
      : state_(std::move(state)), position_(position) {}
  BroadcastReceiver(BroadcastReceiver&& other) noexcept
      : state_(std::exchange(other.state_, nullptr)),
        position_(other.position_),
        lost_(other.lost_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::exchange(other.state_, nullptr);
      position_ = other.position_;
      lost_ = other.lost_;
    }
    return *this;
  }
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  ~BroadcastReceiver() { release(); }

  // The next item; nullopt once every sender is gone and nothing is left.
  Awaitable<std::optional<T>> recv() {
    auto state = state_;
    if (!state) co_return std::nullopt;
    for (;;) {
      {
        std::lock_guard lock{state->mutex};
        if (auto item = take_locked(*state)) co_return item;
        if (state->senders == 0) co_return std::nullopt;
      }
      auto parked = detail::park(state, state->mutex, state->receivers_waiting, [this, &state] {
        return position_ < state->end_position() || state->senders == 0;
      });
      co_await std::move(parked);
    }
  }

  std::optional<T> try_recv() {
    if (!state_) return std::nullopt;
    std::lock_guard lock{state_->mutex};
    return take_locked(*state_);
  }

  // How many items this receiver has lost by falling behind.
  std::uint64_t lost() const { return lost_; }

 private:
  std::optional<T> take_locked(detail::BroadcastState<T>& state) {
    if (position_ < state.first_position) {
      lost_ += state.first_position - position_;
      position_ = state.first_position;
    }
    if (position_ >= state.end_position()) return std::nullopt;
    std::optional<T> item(state.items[position_ - state.first_position]);
    ++position_;
    return item;
  }

  void release() {
    auto state = std::exchange(state_, nullptr);
    if (!state) return;
    std::lock_guard lock{state->mutex};
    --state->receivers;
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
  std::uint64_t position_ = 0;
  std::uint64_t lost_ = 0;
};

template <class T>
BroadcastReceiver<T> BroadcastSender<T>::subscribe() const {
  if (!state_) return {};
  std::lock_guard lock{state_->mutex};
  ++state_->receivers;
  return BroadcastReceiver<T>(state_, state_->end_position());
}

template <class T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> broadcast(const Executor& /*executor*/,
                                                              std::size_t capacity) {
  auto state = std::make_shared<detail::BroadcastState<T>>(capacity);
  BroadcastSender<T> sender{state};
  auto receiver = sender.subscribe();
  return {std::move(sender), std::move(receiver)};
}

}  // namespace tavolen::runtime
