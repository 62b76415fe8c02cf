#pragma once

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <optional>
#include <variant>

#include "core/model_client/model_event_stream.h"
#include "core/tools/approval_gate.h"
#include "core/tools/dispatch_outcome.h"
#include "runtime/cancellation_token.h"
#include "runtime/executor.h"
#include "runtime/own_strand.h"

namespace tavolen::core::task_loop {

// Which branch wins when the work and the stop are both ready at the same
// wake-up: the stop always (a stop that has happened beats a result that is
// also there), or either with equal chances.
enum class RaceOrder { CancelFirst, RandomStart };

namespace detail {
bool coin_flip();

// Races the work against the token on a strand of its own, so that the
// loser's cancellation never runs beside its start. Nullopt: stopped.
template <class T>
runtime::Awaitable<std::optional<T>> race_on_strand(runtime::Awaitable<T> work,
                                                    runtime::CancellationToken token) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto stop = token.cancelled();
  auto first = std::move(stop) || std::move(work);
  auto winner = co_await std::move(first);
  if (winner.index() == 0) co_return std::nullopt;
  co_return std::optional<T>(std::move(std::get<1>(winner)));
}
}  // namespace detail

// Awaits the work unless the token fires first; nullopt when it did. Once
// the token has fired the work is abandoned at its current suspension.
template <class T>
runtime::Awaitable<std::optional<T>> race_with_cancel(runtime::Awaitable<T> work,
                                                      runtime::CancellationToken token,
                                                      RaceOrder order) {
  if (order == RaceOrder::CancelFirst && token.is_cancelled()) co_return std::nullopt;
  auto race = detail::race_on_strand<T>(std::move(work), token);
  auto raced = runtime::on_own_strand(std::move(race));
  auto outcome = co_await std::move(raced);
  if (outcome && token.is_cancelled()) {
    // Both were ready: the order decides.
    if (order == RaceOrder::CancelFirst || detail::coin_flip()) co_return std::nullopt;
  }
  co_return outcome;
}

// One step of a model stream raced against the stop (stop first).
struct StreamStep {
  bool canceled = false;
  std::optional<model_client::ModelStreamItem> item;  // none at the end of the stream
};
runtime::Awaitable<StreamStep> race_model_stream_with_cancel(model_client::ModelEventStream& stream,
                                                             runtime::CancellationToken token);

// A tool dispatch raced against the stop (stop first); nullopt when stopped.
runtime::Awaitable<std::optional<tools::DispatchOutcome>> race_dispatch_with_cancel(
    runtime::Awaitable<tools::DispatchOutcome> dispatch, runtime::CancellationToken token);

// A pause raced against the stop, either polled first at random. True when
// the pause ran out, false when stopped.
runtime::Awaitable<bool> race_sleep_with_cancel(std::chrono::steady_clock::duration pause,
                                                runtime::CancellationToken token);

// A terminal bridge call raced against the stop, either polled first at
// random; nullopt when stopped.
template <class T>
runtime::Awaitable<std::optional<T>> race_bridge_call_with_cancel(
    runtime::Awaitable<T> call, runtime::CancellationToken token) {
  auto race = race_with_cancel<T>(std::move(call), std::move(token), RaceOrder::RandomStart);
  co_return co_await std::move(race);
}

// How an approval wait ended.
struct ApprovalWait {
  enum class Kind { Canceled, Decided, ChannelClosed, TimedOut } kind = Kind::Canceled;
  std::optional<tools::ApprovalDecision> decision;  // Decided only
};

// Waits for the user's decision on a registered call: the stop first, then
// the decision, then (headless only, and only when `timeout` is given) the
// time-out.
runtime::Awaitable<ApprovalWait> await_approval_decision(
    tools::ApprovalWaiter waiter, runtime::CancellationToken token,
    std::optional<std::chrono::steady_clock::duration> timeout);

}  // namespace tavolen::core::task_loop
