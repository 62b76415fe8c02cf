/*
 * Lets the application slip its own notifications into what a served core sends its client.
 * around() wraps a serving function so that each connection gets its own subscription to one
 * broadcast channel, and a spawned loop passes on what post() puts there. A link sees just what is
 * posted after its subscription.
 */
#include "app/shell/injected_notices.h"

#include <boost/asio/this_coro.hpp>
#include <utility>

#include "client/core_client.h"
#include "runtime/task.h"

namespace tavolen::app {

namespace {

runtime::Awaitable<void> forward(runtime::BroadcastReceiver<jsonrpc::JsonRpcNotification> notices,
                                 transport::ConnectionSender peer) {
  for (;;) {
    auto next = notices.recv();
    auto notice = co_await std::move(next);
    if (!notice) break;
    auto sending = peer.send(std::move(*notice));
    const auto sent = co_await std::move(sending);
    if (!sent) break;
  }
}

runtime::Awaitable<void> serve_with_notices(
    core::link::ServeTask serve, runtime::BroadcastReceiver<jsonrpc::JsonRpcNotification> notices,
    transport::Connection connection) {
  auto executor = co_await boost::asio::this_coro::executor;
  // Stops with the core's side.
  auto forwarder = runtime::spawn(executor, forward(std::move(notices), connection.sender()));
  // serve() takes the connection over, so the sender for the forwarder has to be drawn from it
  // before this move.
  auto serving = serve(std::move(connection));
  co_await std::move(serving);
}

}  // namespace

InjectedNotices::InjectedNotices() {
  // The first receiver is dropped when the constructor returns; the ones that count come from
  // subscribe(), one per connection.
  auto [sender, first] =
      runtime::broadcast<jsonrpc::JsonRpcNotification>({}, client::kNotificationCapacity);
  notices_ = std::move(sender);
}

core::link::ServeTask InjectedNotices::around(core::link::ServeTask serve) {
  return [serve = std::move(serve), notices = notices_](transport::Connection connection) {
    return serve_with_notices(serve, notices.subscribe(), std::move(connection));
  };
}

void InjectedNotices::post(const jsonrpc::JsonRpcNotification& notification) {
  notices_.send(notification);
}

}  // namespace tavolen::app
