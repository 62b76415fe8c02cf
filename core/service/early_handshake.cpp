/*
 * Takes an "initialize" request off a connection ahead of the serve loop and answers it through a
 * method table built for that one reply. Every path that returns false does so before a message is
 * taken, so the queue is left as it was.
 */
#include "core/service/early_handshake.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <utility>
#include <variant>

#include "core/server/method_table.h"
#include "runtime/sleep.h"

namespace tavolen::core::service {

bool is_handshake(const jsonrpc::JsonRpcMessage& message) {
  const auto* request = std::get_if<jsonrpc::JsonRpcRequest>(&message);
  return request != nullptr && request->method == "initialize";
}

runtime::Awaitable<bool> answer_early_handshake(transport::Connection& connection,
                                                server::SessionDeps identity,
                                                std::chrono::milliseconds wait) {
  using namespace boost::asio::experimental::awaitable_operators;
  // readable, not recv: the wait ending first must not lose a message.
  auto readable = connection.readable();
  auto expiry = runtime::sleep_unless_canceled(wait);
  // Whichever finishes first cancels the other: index 0 is the connection, index 1 the timer.
  const auto first = co_await (std::move(readable) || std::move(expiry));
  if (first.index() != 0 || !std::get<0>(first)) co_return false;
  // Only the handshake is taken; any other first message is the serve loop's.
  auto message = connection.try_recv_if(is_handshake);
  if (!message) co_return false;
  // This get cannot throw, since is_handshake accepts a message only when it holds a
  // JsonRpcRequest.
  auto& request = std::get<jsonrpc::JsonRpcRequest>(*message);
  server::MethodTable methods;
  server::bind_session_methods(methods, std::move(identity));
  auto answering = methods.serve(std::move(request), connection.sender());
  co_await std::move(answering);
  co_return true;
}

}  // namespace tavolen::core::service
