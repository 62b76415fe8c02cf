#include "client/core_client.h"

#include <vector>

#include "base/log.h"

namespace tavolen::client {

// What answers one request: its result, or the server's error object.
using Reply = std::variant<nlohmann::json, jsonrpc::JsonRpcErrorObject>;

// The state every copy of a CoreClient shares with the reader task.
struct ClientShared {
  std::mutex pending_mutex;
  std::unordered_map<jsonrpc::RequestId, runtime::OneshotSender<Reply>> pending;
  std::atomic<std::int64_t> next_id{1};
  std::atomic<bool> alive{true};
  runtime::Executor executor;
};

using runtime::Awaitable;

namespace {

using jsonrpc::JsonRpcErrorObject;
using jsonrpc::RequestId;

// The debug form of an id: Integer(5), String("5"). The string comes from
// the peer, so control characters are escaped: a line break in an id must
// not start a forged line of the log.
std::string debug_form(const RequestId& id) {
  if (id.is_integer()) return "Integer(" + std::to_string(id.integer()) + ")";
  std::string quoted = "\"";
  for (char c : id.string()) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\0':
        quoted += "\\0";
        break;
      default:
        if ((c >= 0 && c < 0x20) || c == 0x7f) {
          constexpr char kHex[] = "0123456789abcdef";
          quoted += "\\u{";
          if (c >= 0x10) quoted += kHex[c >> 4];
          quoted += kHex[c & 0xf];
          quoted += '}';
        } else {
          quoted += c;
        }
    }
  }
  return "String(" + quoted + "\")";
}

JsonRpcErrorObject disconnected_error() {
  return JsonRpcErrorObject::make(JsonRpcErrorObject::kInternalError, "server disconnected");
}

// Answers every waiting request with the disconnection error and leaves the
// map empty.
void drain_pending(ClientShared& shared) {
  std::lock_guard lock(shared.pending_mutex);
  for (auto& [id, slot] : shared.pending)
    slot.send(Reply(std::in_place_index<1>, disconnected_error()));
  shared.pending.clear();
}

// Ends the client when the reader task stops, also when it is cancelled:
// no request may be left waiting for a reader that is gone.
struct EndOfClient {
  std::shared_ptr<ClientShared> shared;
  ~EndOfClient() {
    shared->alive.store(false, std::memory_order_release);
    drain_pending(*shared);
  }
};

// Takes the waiting slot of `id` out of the map, when there is one.
std::optional<runtime::OneshotSender<Reply>> take_pending(ClientShared& shared,
                                                          const RequestId& id) {
  std::lock_guard lock(shared.pending_mutex);
  auto entry = shared.pending.find(id);
  if (entry == shared.pending.end()) return std::nullopt;
  auto slot = std::move(entry->second);
  shared.pending.erase(entry);
  return slot;
}

}  // namespace

NotificationStream CoreClient::connect(const runtime::Executor& executor,
                                       transport::Connection connection) {
  auto [events, receiver] = runtime::broadcast<ClientEvent>(executor, kNotificationCapacity);
  auto [client, reader] = ClientSocket::spawn(executor, std::move(connection), std::move(events));
  return NotificationStream(std::move(client), std::move(receiver), std::move(reader));
}

Awaitable<std::expected<nlohmann::json, ClientError>> CoreClient::request(std::string method,
                                                                          nlohmann::json params) {
  auto shared = shared_;
  auto outbound = outbound_;
  if (!shared->alive.load(std::memory_order_acquire))
    co_return std::unexpected(ClientError::server_disconnected());

  RequestId id(shared->next_id.fetch_add(1));
  auto [slot, reply] = runtime::oneshot<Reply>(shared->executor);
  {
    std::lock_guard lock(shared->pending_mutex);
    shared->pending.insert_or_assign(id, std::move(slot));
  }
  // The reader may have ended (and drained the map) between the first look
  // at `alive` and the insertion; then nobody would answer this slot.
  if (!shared->alive.load(std::memory_order_acquire) && take_pending(*shared, id)) {
    co_return std::unexpected(ClientError::server_disconnected());
  }

  jsonrpc::JsonRpcMessage message =
      jsonrpc::JsonRpcRequest{id, std::move(method), std::move(params), {}};
  auto sent = co_await outbound.send(std::move(message));
  if (!sent) {
    take_pending(*shared, id);
    co_return std::unexpected(ClientError::server_disconnected());
  }

  auto answer = co_await reply.recv();
  if (!answer) co_return std::unexpected(ClientError::server_disconnected());
  if (auto* error = std::get_if<JsonRpcErrorObject>(&*answer)) {
    co_return std::unexpected(ClientError::rpc(std::move(*error)));
  }
  co_return std::move(std::get<nlohmann::json>(*answer));
}

std::pair<CoreClient, runtime::Task<void>> ClientSocket::spawn(
    const runtime::Executor& executor, transport::Connection connection,
    runtime::BroadcastSender<ClientEvent> events) {
  auto shared = std::make_shared<ClientShared>();
  shared->executor = executor;
  CoreClient client(connection.sender(), shared);
  auto reader =
      runtime::spawn(executor, run_reader(std::move(connection), shared, std::move(events)));
  return {std::move(client), std::move(reader)};
}

Awaitable<void> ClientSocket::run_reader(transport::Connection connection,
                                         std::shared_ptr<ClientShared> shared,
                                         runtime::BroadcastSender<ClientEvent> events) {
  EndOfClient end_of_client{shared};
  for (;;) {
    auto message = co_await connection.recv();
    if (!message) break;
    route_message(std::move(*message), *shared, events);
  }
  shared->alive.store(false, std::memory_order_release);
  events.send(ClientEvent::disconnected());
  // `end_of_client` drains the waiting requests as the task ends.
}

void ClientSocket::route_message(jsonrpc::JsonRpcMessage message, ClientShared& shared,
                                 runtime::BroadcastSender<ClientEvent>& events) {
  if (auto* request = std::get_if<jsonrpc::JsonRpcRequest>(&message)) {
    base::log().debug("ignoring server request: {}", request->method);
  } else if (auto* notification = std::get_if<jsonrpc::JsonRpcNotification>(&message)) {
    events.send(ClientEvent{std::move(*notification)});
  } else if (auto* response = std::get_if<jsonrpc::JsonRpcResponse>(&message)) {
    if (auto slot = take_pending(shared, response->id)) {
      slot->send(Reply(std::in_place_index<0>, std::move(response->result)));
    } else {
      base::log().debug("response for unknown id {}", debug_form(response->id));
    }
  } else if (auto* error = std::get_if<jsonrpc::JsonRpcError>(&message)) {
    if (auto slot = take_pending(shared, error->id)) {
      slot->send(Reply(std::in_place_index<1>, std::move(error->error)));
    } else {
      base::log().debug("error for unknown id {}", debug_form(error->id));
    }
  }
}

Awaitable<std::optional<jsonrpc::JsonRpcNotification>> NotificationStream::next_notification() {
  auto event = co_await events_.recv();
  if (!event || event->is_disconnected()) co_return std::nullopt;
  co_return std::move(event->notification);
}

}  // namespace tavolen::client
