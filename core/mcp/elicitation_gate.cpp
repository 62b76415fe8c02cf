/*
 * Registers a server's request under an id, announces it and waits for the answer or a time-out.
 * `request` drives this: `register_request` puts the sending half of a oneshot channel into
 * `pending_`, the broadcast tells the listeners, and `respond` takes that half out again and sends
 * the answer through it. Whoever removes an entry under `mutex_` owns its sender, so an entry is
 * answered at most once. Refusal, time-out and a closed channel all end as a decline.
 */
#include "core/mcp/elicitation_gate.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

#include "runtime/own_strand.h"

namespace tavolen::core::mcp {

namespace {

runtime::BroadcastSender<ElicitationRequestedParams> announcement_channel() {
  // The channel starts without receivers: subscribers come and go.
  auto [sender, unused] = runtime::broadcast<ElicitationRequestedParams>(
      runtime::Executor(), ElicitationGate::kAnnouncementCapacity);
  return std::move(sender);
}

nlohmann::json schema_of(const ElicitationRequest& request) {
  if (const auto* url = std::get_if<elicitation_mode::Url>(&request.mode)) {
    return nlohmann::json{{"url", url->url}};
  }
  return std::get<elicitation_mode::Form>(request.mode).requested_schema;
}

// The answer, or none when the wait ran out or the channel closed.
runtime::Awaitable<std::optional<ElicitationAnswer>> race_answer_and_timer(
    runtime::OneshotReceiver<ElicitationAnswer>& waiter,
    std::chrono::steady_clock::duration limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  auto answer = waiter.recv();
  auto expiry = timer.async_wait(boost::asio::use_awaitable);
  // `||` ends with the first of the two to finish and cancels the other; index 0 is the answer,
  // index 1 the timer.
  auto first = std::move(answer) || std::move(expiry);
  auto winner = co_await std::move(first);
  if (winner.index() == 0) co_return std::move(std::get<0>(winner));
  co_return std::nullopt;
}

// The race runs on a strand of its own: the loser's cancellation must not
// run at the same time as the loser's start on another thread of the pool.
runtime::Awaitable<std::optional<ElicitationAnswer>> answer_within(
    runtime::OneshotReceiver<ElicitationAnswer>& waiter,
    std::chrono::steady_clock::duration limit) {
  auto race = race_answer_and_timer(waiter, limit);
  auto raced = runtime::on_own_strand(std::move(race));
  co_return co_await std::move(raced);
}

}  // namespace

ElicitationGate::ElicitationGate(std::chrono::steady_clock::duration answer_wait)
    : answer_wait_(answer_wait), announcements_(announcement_channel()) {}

std::optional<ElicitationGate::Registration> ElicitationGate::register_request(
    ElicitationRequest request) {
  nlohmann::json schema = schema_of(request);
  const auto* url = std::get_if<elicitation_mode::Url>(&request.mode);
  auto [sender, waiter] = runtime::oneshot<ElicitationAnswer>(runtime::Executor());

  std::lock_guard lock(mutex_);
  // Checked under the same lock as the insertion, so two requests of one server cannot both pass.
  for (const auto& [pending_id, pending] : pending_) {
    if (pending.server == request.server) return std::nullopt;
  }
  std::string id;
  if (url && url->elicitation_id) {
    id = *url->elicitation_id;
    if (pending_.contains(id)) return std::nullopt;
  } else {
    // A generated id never collides with one a server chose for itself.
    do {
      // Each try uses up a number: with "elic-0" taken by a server, the loop goes on to "elic-1".
      id = "elic-" + std::to_string(counter_.fetch_add(1, std::memory_order_relaxed));
    } while (pending_.contains(id));
  }
  // Id "abc" may be answered and registered anew before the first request withdraws: with tickets
  // 0 and 1, withdrawing ticket 0 leaves the second entry alone.
  const std::uint64_t ticket = next_ticket_++;
  pending_.emplace(id, Pending{std::move(sender), ticket, request.server});
  ElicitationRequestedParams params{id, std::move(request.message), std::move(schema),
                                    std::move(request.server)};
  return Registration{std::move(id), std::move(params), std::move(waiter), ticket};
}

runtime::Awaitable<ElicitationAnswer> ElicitationGate::request(ElicitationRequest request) {
  auto registration = register_request(std::move(request));
  if (!registration) co_return ElicitationAnswer::decline();

  // Withdrawn on every way out, also when the waiting task is aborted.
  struct Withdraw {
    ElicitationGate* gate;
    // Points into the coroutine's frame; declared earlier, the registration is destroyed after
    // this guard.
    const Registration* registration;
    ~Withdraw() { gate->withdraw(registration->id, registration->ticket); }
  } withdraw{this, &*registration};

  // Announced only once the entry exists, so that a listener answering at once finds it.
  announcements_.send(registration->params);
  auto answer = co_await answer_within(registration->waiter, answer_wait_);
  if (answer) co_return std::move(*answer);
  co_return ElicitationAnswer::decline();
}

bool ElicitationGate::respond(std::string_view id, ElicitationAnswer answer) {
  std::optional<runtime::OneshotSender<ElicitationAnswer>> sender;
  {
    std::lock_guard lock(mutex_);
    auto found = pending_.find(std::string(id));
    if (found == pending_.end()) return false;
    // Taken out under the lock but used after it: of two answers to one id, the second finds no
    // entry and gives false.
    sender.emplace(std::move(found->second.sender));
    pending_.erase(found);
  }
  return sender->send(std::move(answer));
}

std::size_t ElicitationGate::pending() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void ElicitationGate::withdraw(const std::string& id, std::uint64_t ticket) {
  // Declared before the lock, so the sender is destroyed after the mutex is released.
  std::optional<runtime::OneshotSender<ElicitationAnswer>> dropped;
  std::lock_guard lock(mutex_);
  auto found = pending_.find(id);
  if (found == pending_.end() || found->second.ticket != ticket) return;
  dropped.emplace(std::move(found->second.sender));
  pending_.erase(found);
}

}  // namespace tavolen::core::mcp
