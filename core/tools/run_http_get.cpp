#include "core/tools/run_http_get.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <string>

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
  if (winner.index() == 0 || token.is_cancelled()) {
    co_return std::unexpected(std::string(kStopped));
  }
  auto& answered = std::get<1>(winner);
  if (!answered) co_return std::unexpected(std::string("http_get worker died"));
  co_return std::move(*answered);
}

}  // namespace

runtime::Awaitable<ToolResult> run_http_get(const ToolDispatcher& dispatcher, std::string_view name,
                                            nlohmann::json args, runtime::CancellationToken token) {
  const ToolHandler* handler = dispatcher.handler(name);
  if (!handler) co_return std::unexpected("unknown tool: " + std::string(name));
  if (token.is_cancelled()) co_return std::unexpected(std::string(kStopped));
  auto receiver = handler->begin_egress(args, dispatcher.egress_gate());
  // The race runs on a strand of its own: the loser's cancellation must not
  // run at the same time as the winner's completion on another thread.
  auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  auto race = race_answer_and_stop(std::move(receiver), std::move(token));
  auto result = co_await boost::asio::co_spawn(strand, std::move(race), boost::asio::use_awaitable);
  co_return result;
}

}  // namespace tavolen::core::tools
