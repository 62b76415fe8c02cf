#include "core/task_loop/races.h"

#include <boost/asio/steady_timer.hpp>
#include <random>

#include "runtime/sleep.h"

namespace tavolen::core::task_loop {

namespace asio = boost::asio;
using runtime::Awaitable;
using runtime::CancellationToken;

namespace detail {
bool coin_flip() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::bernoulli_distribution(0.5)(generator);
}
}  // namespace detail

namespace {

// The next item of the stream wrapped, so that "end of stream" (nullopt)
// stays apart from "stopped" in the race's own nullopt.
Awaitable<std::optional<std::optional<model_client::ModelStreamItem>>> next_item(
    model_client::ModelEventStream& stream) {
  auto item = co_await stream.poll_next();
  co_return std::optional<std::optional<model_client::ModelStreamItem>>(std::move(item));
}

Awaitable<bool> sleep_then_true(std::chrono::steady_clock::duration pause) {
  co_await runtime::sleep_for(pause);
  co_return true;
}

Awaitable<std::optional<tools::ApprovalDecision>> receive(tools::ApprovalWaiter& waiter) {
  co_return co_await waiter.recv();
}

// The decision and the timer, raced on their own strand.
Awaitable<std::variant<std::optional<tools::ApprovalDecision>, std::monostate>> decision_or_timeout(
    tools::ApprovalWaiter& waiter, std::chrono::steady_clock::duration timeout) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  auto decision = receive(waiter);
  auto expiry = timer.async_wait(asio::use_awaitable);
  auto first = std::move(decision) || std::move(expiry);
  co_return co_await std::move(first);
}

}  // namespace

Awaitable<StreamStep> race_model_stream_with_cancel(model_client::ModelEventStream& stream,
                                                    CancellationToken token) {
  // An item already there needs no race: the stop still comes first, as in
  // the race below. This keeps a text delta from paying for a strand, a
  // spawned coroutine and a parallel group of two, which matters most when
  // the loop has fallen behind and deltas wait in the queue.
  if (token.is_cancelled()) co_return StreamStep{true, std::nullopt};
  if (auto ready = stream.ready_item()) co_return StreamStep{false, std::move(ready)};
  auto race = race_with_cancel(next_item(stream), std::move(token), RaceOrder::CancelFirst);
  auto step = co_await std::move(race);
  if (!step) co_return StreamStep{true, std::nullopt};
  // The inner optional is always there: next_item wraps every item it takes.
  co_return StreamStep{false, std::move(*step).value_or(std::nullopt)};
}

Awaitable<std::optional<tools::DispatchOutcome>> race_dispatch_with_cancel(
    Awaitable<tools::DispatchOutcome> dispatch, CancellationToken token) {
  auto race = race_with_cancel(std::move(dispatch), std::move(token), RaceOrder::CancelFirst);
  co_return co_await std::move(race);
}

Awaitable<bool> race_sleep_with_cancel(std::chrono::steady_clock::duration pause,
                                       CancellationToken token) {
  auto race = race_with_cancel(sleep_then_true(pause), std::move(token), RaceOrder::RandomStart);
  auto slept = co_await std::move(race);
  co_return slept.has_value();
}

Awaitable<ApprovalWait> await_approval_decision(
    tools::ApprovalWaiter waiter, CancellationToken token,
    std::optional<std::chrono::steady_clock::duration> timeout) {
  using Kind = ApprovalWait::Kind;
  std::optional<std::optional<tools::ApprovalDecision>> received;
  if (timeout) {
    auto wait =
        race_with_cancel(decision_or_timeout(waiter, *timeout), token, RaceOrder::CancelFirst);
    auto raced = co_await std::move(wait);
    if (!raced) co_return ApprovalWait{Kind::Canceled, std::nullopt};
    if (raced->index() == 0) {
      received = std::move(std::get<0>(*raced));
    } else if (auto late = waiter.try_recv()) {
      // The decision came in the same instant as the time-out: it wins.
      received.emplace(std::move(late));
    } else {
      co_return ApprovalWait{Kind::TimedOut, std::nullopt};
    }
  } else {
    auto wait = race_with_cancel(receive(waiter), token, RaceOrder::CancelFirst);
    auto raced = co_await std::move(wait);
    if (!raced) co_return ApprovalWait{Kind::Canceled, std::nullopt};
    received = std::move(raced);
  }
  if (!*received) co_return ApprovalWait{Kind::ChannelClosed, std::nullopt};
  co_return ApprovalWait{Kind::Decided, std::move(*received)};
}

}  // namespace tavolen::core::task_loop
