#include "core/service/serve_connection.h"

#include <boost/asio/this_coro.hpp>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/log.h"
#include "runtime/task.h"

namespace tavolen::core::service {

namespace {

using jsonrpc::JsonRpcError;
using jsonrpc::JsonRpcMessage;
using jsonrpc::JsonRpcNotification;
using jsonrpc::JsonRpcRequest;
using jsonrpc::JsonRpcResponse;

JsonRpcMessage reply_to(jsonrpc::RequestId id, server::RequestResult result) {
  if (result) return JsonRpcResponse{std::move(id), std::move(*result)};
  return JsonRpcError{std::move(id), std::move(result.error())};
}

// Sends every pane command of the bridge to the peer as "browser/command",
// skipping those it fell behind on; ends when the bridge or the peer goes.
runtime::Awaitable<void> forward_pane_commands(runtime::BroadcastReceiver<nlohmann::json> commands,
                                               transport::ConnectionSender peer) {
  for (;;) {
    auto next = commands.recv();
    auto command = co_await std::move(next);
    if (!command) break;
    auto sending = peer.send(JsonRpcNotification{"browser/command", std::move(*command)});
    const auto sent = co_await std::move(sending);
    if (!sent) break;
  }
}

}  // namespace

runtime::Awaitable<std::uint64_t> serve_until_closed(const TavolenService& service,
                                                     transport::Connection& connection) {
  std::uint64_t replies = 0;
  runtime::Task<void> pane_forwarder;
  if (service.bridge()) {
    auto executor = co_await boost::asio::this_coro::executor;
    pane_forwarder = runtime::spawn(
        executor, forward_pane_commands(service.bridge()->subscribe(), connection.sender()));
  }
  // Every awaited operation is built in a named local first (the co_await
  // rule of runtime/executor.h).
  for (;;) {
    auto next = connection.recv();
    auto message = co_await std::move(next);
    if (!message) break;
    if (auto* request = std::get_if<JsonRpcRequest>(&*message)) {
      auto handling =
          service.handle_request(std::move(request->method), std::move(request->params));
      auto result = co_await std::move(handling);
      auto reply = reply_to(std::move(request->id), std::move(result));
      auto sending = connection.send(std::move(reply));
      // A failed send means the writer has stopped; the peer cannot be told.
      const auto sent = co_await std::move(sending);
      if (sent) ++replies;
    } else if (auto* notification = std::get_if<JsonRpcNotification>(&*message)) {
      auto handling =
          service.handle_request(std::move(notification->method), std::move(notification->params));
      auto ignored = co_await std::move(handling);
      if (!ignored) base::log().debug("client notification failed: {}", ignored.error().message);
    }
    // Responses and errors from the client answer nothing the core asked.
  }
  co_return replies;
}

runtime::Awaitable<void> serve_connection(std::shared_ptr<TavolenService> service,
                                          transport::Connection connection) {
  auto serving = serve_until_closed(*service, connection);
  co_await std::move(serving);
}

}  // namespace tavolen::core::service
