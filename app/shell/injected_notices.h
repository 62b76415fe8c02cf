#pragma once

#include "core/link/start_core_link.h"
#include "jsonrpc/json_rpc.h"
#include "runtime/broadcast.h"
#include "runtime/executor.h"

namespace tavolen::app {

// Notifications put on the core's end of the in-process link as if the core
// had sent them: they cross the pipe, the client and the notification pump
// like any of the core's. Only the application's automation mode (the
// display tests) uses it, to see a notification reach the page while the
// core itself sends none that the page receives.
class InjectedNotices {
 public:
  InjectedNotices();

  // The core's serving side with the injection beside it, for the link.
  core::link::ServeTask around(core::link::ServeTask serve);

  // Sends the notification on every link served; dropped when none is.
  void post(const jsonrpc::JsonRpcNotification& notification);

 private:
  runtime::BroadcastSender<jsonrpc::JsonRpcNotification> notices_;
};

}  // namespace tavolen::app
