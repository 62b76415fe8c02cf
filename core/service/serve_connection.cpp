#include "core/service/serve_connection.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "base/log.h"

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

}  // namespace

runtime::Awaitable<std::uint64_t> serve_until_closed(const TavolenService& service,
                                                     transport::Connection& connection) {
  std::uint64_t replies = 0;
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
