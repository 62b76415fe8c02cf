#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "client/client_error.h"
#include "jsonrpc/json_rpc.h"
#include "runtime/broadcast.h"
#include "runtime/oneshot.h"
#include "runtime/task.h"
#include "transport/connection.h"

namespace tavolen::client {

// The notification channel keeps this many of the most recent events; a
// consumer further behind loses the oldest.
inline constexpr std::size_t kNotificationCapacity = 128;

// An item of the notification channel: a notification from the core, or
// (without one) the end of the connection, sent once.
struct ClientEvent {
  std::optional<jsonrpc::JsonRpcNotification> notification;

  static ClientEvent disconnected() { return ClientEvent{}; }
  bool is_disconnected() const { return !notification.has_value(); }
};

// The state every copy of a CoreClient shares with the reader task.
struct ClientShared;

class NotificationStream;

// The application's handle on the core protocol. Cheap to copy; all copies
// share one state. Requests get integer ids from 1 and wait, without a time
// limit, until their reply comes or the connection ends.
class CoreClient {
 public:
  CoreClient(transport::ConnectionSender outbound, std::shared_ptr<ClientShared> shared)
      : outbound_(std::move(outbound)), shared_(std::move(shared)) {}

  // Starts the reader task over `connection` and returns the one stream of
  // its notifications, which also holds a client handle.
  static NotificationStream connect(const runtime::Executor& executor,
                                    transport::Connection connection);

  // Sends the request and waits for its reply. Fails with ClientError::Rpc
  // when the server answers with an error (or, code -32603 and "server
  // disconnected", when the connection ends while waiting), and with
  // ClientError::ServerDisconnected when the connection had already ended.
  runtime::Awaitable<std::expected<nlohmann::json, ClientError>> request(std::string method,
                                                                         nlohmann::json params);

 private:
  transport::ConnectionSender outbound_;
  std::shared_ptr<ClientShared> shared_;
};

// The reader task's side: receives every message of the connection and
// routes it to the waiting request or to the notification channel.
struct ClientSocket {
  // A new client over `connection` and the handle of its started reader task.
  static std::pair<CoreClient, runtime::Task<void>> spawn(
      const runtime::Executor& executor, transport::Connection connection,
      runtime::BroadcastSender<ClientEvent> events);

  static runtime::Awaitable<void> run_reader(transport::Connection connection,
                                             std::shared_ptr<ClientShared> shared,
                                             runtime::BroadcastSender<ClientEvent> events);

  static void route_message(jsonrpc::JsonRpcMessage message, ClientShared& shared,
                            runtime::BroadcastSender<ClientEvent>& events);
};

// The one consumer's view of the core's notifications. Destroying it
// cancels the reader task; requests still waiting then fail with code
// -32603 "server disconnected" instead of waiting for ever.
class NotificationStream {
 public:
  NotificationStream(CoreClient client, runtime::BroadcastReceiver<ClientEvent> events,
                     runtime::Task<void> reader)
      : client_(std::move(client)), events_(std::move(events)), reader_(std::move(reader)) {}

  const CoreClient& client() const { return client_; }

  // The next notification, skipping silently any the consumer fell too far
  // behind to see; nullopt once the connection has ended.
  runtime::Awaitable<std::optional<jsonrpc::JsonRpcNotification>> next_notification();

 private:
  CoreClient client_;
  runtime::BroadcastReceiver<ClientEvent> events_;
  runtime::Task<void> reader_;
};

}  // namespace tavolen::client
