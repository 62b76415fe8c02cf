#pragma once

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/executor.h"
#include "runtime/task_strand.h"
#include "runtime/wait_list.h"

namespace tavolen::runtime {

namespace detail {

// What a spawned coroutine shares with its Task handle. The coroutine runs on
// its own strand; the abort request and the completion both run on that
// strand, so an abort never races the coroutine's own steps.
template <class T>
struct TaskState {
  using Value = std::conditional_t<std::is_void_v<T>, bool, T>;

  explicit TaskState(boost::asio::strand<Executor> strand) : strand(std::move(strand)) {}

  boost::asio::strand<Executor> strand;
  boost::asio::cancellation_signal signal;  // touched on the strand only

  std::mutex mutex;
  bool finished = false;
  bool aborted = false;
  std::optional<Value> value;
  std::exception_ptr failure;
  WaitList joiners;
};

template <class T>
Awaitable<void> run_task(std::shared_ptr<TaskState<T>> state, Awaitable<T> work) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(work);
    std::lock_guard lock(state->mutex);
    state->value = true;
  } else {
    auto value = co_await std::move(work);
    std::lock_guard lock(state->mutex);
    state->value.emplace(std::move(value));
  }
}

template <class T>
void finish_task(TaskState<T>& state, std::exception_ptr failure) {
  Wakeups wakeups;
  std::lock_guard lock(state.mutex);
  state.finished = true;
  // An aborted coroutine ends by the cancellation error it was woken with;
  // that is the abort itself, not a failure to report.
  if (failure && !state.aborted) state.failure = std::move(failure);
  state.joiners.wake_all(wakeups);
}

}  // namespace detail

// The handle of a spawned coroutine. Dropping the handle aborts the coroutine
// (unless it was detached or has finished): it stops at its current or next
// suspension and its locals are destroyed. Move-only.
//
// Handles must be dropped before the io_context they run on is destroyed.
template <class T>
class Task {
 public:
  using JoinResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
  Task(Task&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  // Aborting posts to the strand, which throws only when memory runs out;
  // ending the process then is the intended outcome.
  // NOLINTNEXTLINE(bugprone-exception-escape): throws only on allocation failure
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      abort_unless_released();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  // NOLINTNEXTLINE(bugprone-exception-escape): throws only on allocation failure
  ~Task() { abort_unless_released(); }

  // Requests cancellation; the coroutine stops at its next suspension.
  // Does nothing once it has finished.
  void abort() {
    if (!state_) return;
    boost::asio::post(state_->strand, [state = state_] {
      {
        std::lock_guard lock(state->mutex);
        if (state->finished) return;
        state->aborted = true;
      }
      state->signal.emit(boost::asio::cancellation_type::terminal);
    });
  }

  bool is_finished() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->finished;
  }

  // Waits for the coroutine to end. Gives its result (Task<void>: true), or
  // nullopt (false) when it was aborted. An exception that escaped the
  // coroutine is rethrown here. The result is moved out: join once.
  Awaitable<JoinResult> join() {
    auto state = state_;
    if (!state) co_return JoinResult{};
    auto parked =
        detail::park(state, state->mutex, state->joiners, [state] { return state->finished; });
    co_await std::move(parked);
    std::lock_guard lock(state->mutex);
    if (state->failure) std::rethrow_exception(state->failure);
    if constexpr (std::is_void_v<T>) {
      co_return state->value.has_value();
    } else {
      co_return std::move(state->value);
    }
  }

  // Lets the coroutine run on without the handle.
  void detach() { state_.reset(); }

 private:
  void abort_unless_released() {
    if (state_ && !is_finished()) abort();
    state_.reset();
  }

  std::shared_ptr<detail::TaskState<T>> state_;
};

// Starts `work` on `executor` (on a strand of its own, see task_strand) and
// returns its handle.
template <class T>
Task<T> spawn(const Executor& executor, Awaitable<T> work) {
  namespace asio = boost::asio;
  auto strand = task_strand(executor);
  auto state = std::make_shared<detail::TaskState<T>>(strand);
  asio::co_spawn(
      strand, detail::run_task<T>(state, std::move(work)),
      asio::bind_cancellation_slot(state->signal.slot(),
                                   asio::bind_executor(strand, [state](std::exception_ptr failure) {
                                     detail::finish_task(*state, std::move(failure));
                                   })));
  return Task<T>(std::move(state));
}

}  // namespace tavolen::runtime
