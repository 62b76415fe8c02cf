#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "jsonrpc/json_rpc.h"
#include "runtime/broadcast.h"
#include "runtime/executor.h"
#include "runtime/task.h"
#include "transport/connection.h"

namespace tavolen::core::server {

// Turns each item of a component's channel into one notification, built when
// it is sent (so a snapshot is as fresh as it can be). Items the forwarder
// fell behind on are skipped without a trace; it ends when the component or
// the peer goes.
template <class Item, class Notify>
runtime::Awaitable<void> forward_channel(runtime::BroadcastReceiver<Item> items,
                                         transport::ConnectionSender out, Notify notify) {
  // Every awaited operation is built in a named local first (the co_await
  // rule of runtime/executor.h).
  for (;;) {
    auto receiving = items.recv();
    auto item = co_await std::move(receiving);
    if (!item) co_return;
    auto sending = out.send(notify(std::move(*item)));
    const auto sent = co_await std::move(sending);
    if (!sent) co_return;
  }
}

// One source of the notifications a connection forwards. Called once a
// connection, before its first message is read: it subscribes to its
// component there and then, and gives the forwarder that sends what comes
// after as notifications on `out`.
using NotificationSource = std::function<runtime::Awaitable<void>(transport::ConnectionSender out)>;

// A source over a component's broadcast channel: `subscribe()` gives a fresh
// receiver, `notify(item)` the notification of one item.
template <class Subscribe, class Notify>
NotificationSource channel_source(Subscribe subscribe, Notify notify) {
  return [subscribe = std::move(subscribe),
          notify = std::move(notify)](transport::ConnectionSender out) {
    return forward_channel(subscribe(), std::move(out), notify);
  };
}

// Every source of the core's notifications, in the order each connection
// starts their forwarders. Filled once by the composition root, each feature
// adding its own sources, then only read.
class NotificationSources {
 public:
  void add(NotificationSource source) { sources_.push_back(std::move(source)); }

  template <class Subscribe, class Notify>
  void add_channel(Subscribe subscribe, Notify notify) {
    add(channel_source(std::move(subscribe), std::move(notify)));
  }

  // Starts one forwarder a source on `executor`, in the order they were
  // added, each subscribed before this returns: nothing published from then
  // on is missed. Dropping the tasks stops the forwarders.
  std::vector<runtime::Task<void>> start(const runtime::Executor& executor,
                                         const transport::ConnectionSender& out) const;

  std::size_t size() const { return sources_.size(); }

 private:
  std::vector<NotificationSource> sources_;
};

}  // namespace tavolen::core::server
