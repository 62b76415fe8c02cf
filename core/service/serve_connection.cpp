#include "core/service/serve_connection.h"

#include <utility>
#include <variant>
#include <vector>

#include "base/log.h"

namespace tavolen::core::service {

namespace {

using jsonrpc::JsonRpcNotification;
using jsonrpc::JsonRpcRequest;
using runtime::Awaitable;

}  // namespace

Awaitable<std::uint64_t> serve_until_closed(std::shared_ptr<const Core> core,
                                            transport::Connection& connection) {
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  // Every forwarder subscribes before the first message is read, so nothing
  // published from here on is missed. Held until the loop ends: the
  // connection goes with it, so their sends would fail from then on anyway.
  const auto forwarders = core->notifications.start(executor, connection.sender());
  std::uint64_t requests = 0;
  // Every awaited operation is built in a named local first (the co_await
  // rule of runtime/executor.h).
  for (;;) {
    auto next = connection.recv();
    auto message = co_await std::move(next);
    if (!message) break;
    if (auto* request = std::get_if<JsonRpcRequest>(&*message)) {
      ++requests;
      // Exactly one reply is queued for the request, by the table's entry or
      // by the task or connection handler it hands the request to; a task
      // keeps the core alive until it has replied.
      auto routing = core->methods.serve(std::move(*request), connection.sender(), core);
      co_await std::move(routing);
    } else if (auto* notification = std::get_if<JsonRpcNotification>(&*message)) {
      auto handling =
          core->methods.notify(std::move(notification->method), std::move(notification->params));
      auto ignored = co_await std::move(handling);
      if (!ignored) base::log().debug("client notification failed: {}", ignored.error().message);
    }
    // Responses and errors from the client answer nothing the core asked.
  }
  co_return requests;
}

Awaitable<void> serve_connection(std::shared_ptr<const Core> core,
                                 transport::Connection connection) {
  auto serving = serve_until_closed(std::move(core), connection);
  co_await std::move(serving);
}

}  // namespace tavolen::core::service
