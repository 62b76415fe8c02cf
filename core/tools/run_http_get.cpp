/*
 * Starts one egress handler and races its answer against the user's stop. run_http_get settles the
 * early exits first, so an unknown name or a token that has already fired starts no work;
 * race_answer_and_stop then turns whichever event wins into the result.
 */
#include "core/tools/run_http_get.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <string>

#include "runtime/own_strand.h"

namespace tavolen::core::tools {

namespace {

constexpr const char* kStopped = "http_get stopped by user";

runtime::Awaitable<ToolResult> race_answer_and_stop(runtime::OneshotReceiver<ToolResult> receiver,
                                                    runtime::CancellationToken token) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto stop = token.cancelled();
  auto answer = receiver.recv();
  auto first = std::move(stop) || std::move(answer);
  auto winner = co_await std::move(first);
  // Index 0 is the stop, because it is the left operand of ||. The second test covers a token that
  // fired while the answer was winning: the stop still takes precedence and the answer is dropped.
  if (winner.index() == 0 || token.is_cancelled()) {
    co_return std::unexpected(std::string(kStopped));
  }
  auto& answered = std::get<1>(winner);
  // An empty receive means the sender went away without sending.
  if (!answered) co_return std::unexpected(std::string("http_get worker died"));
  co_return std::move(*answered);
}

}  // namespace

// The coroutine keeps `dispatcher` by reference and `name` as a view, so both must stay alive
// until it has finished.
runtime::Awaitable<ToolResult> run_http_get(const ToolDispatcher& dispatcher, std::string_view name,
                                            nlohmann::json args, runtime::CancellationToken token) {
  const ToolHandler* handler = dispatcher.handler(name);
  if (!handler) co_return std::unexpected("unknown tool: " + std::string(name));
  if (token.is_cancelled()) co_return std::unexpected(std::string(kStopped));
  const runtime::Executor home = co_await boost::asio::this_coro::executor;
  auto receiver = handler->begin_egress(args, dispatcher.egress_gate(), home);
  auto race = race_answer_and_stop(std::move(receiver), std::move(token));
  auto raced = runtime::on_own_strand(std::move(race));
  auto result = co_await std::move(raced);
  co_return result;
}

}  // namespace tavolen::core::tools
