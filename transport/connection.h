#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>

#include "jsonrpc/json_rpc.h"
#include "runtime/mpsc.h"
#include "runtime/task.h"
#include "transport/byte_stream.h"
#include "transport/frame_codec.h"
#include "transport/transport_error.h"

namespace tavolen::transport {

// Each queue of a connection holds at most this many messages; a full queue
// makes its sender (or the reader task) wait.
inline constexpr std::size_t kConnectionQueueCapacity = 128;

// A cloneable handle on a connection's outbound queue.
class ConnectionSender {
 public:
  explicit ConnectionSender(runtime::Sender<jsonrpc::JsonRpcMessage> outbound)
      : outbound_(std::move(outbound)) {}

  // Queues the message for the writer task, waiting while the queue is full.
  // Succeeds once queued (not once written); fails with "connection closed"
  // once the writer task has stopped, and the message is dropped.
  runtime::Awaitable<std::expected<void, TransportError>> send(jsonrpc::JsonRpcMessage message);

 private:
  runtime::Sender<jsonrpc::JsonRpcMessage> outbound_;
};

// Carries JSON-RPC messages both ways over a readable and a writable byte
// stream, one Content-Length frame per message. A reader task decodes
// incoming frames onto the inbound queue; a writer task frames and writes the
// outbound queue. Dropping the connection aborts both tasks.
class Connection {
 public:
  // Starts the reader and the writer task on `executor`.
  Connection(runtime::Executor executor, std::unique_ptr<ByteReader> readable,
             std::unique_ptr<ByteWriter> writable,
             std::uint64_t max_body_bytes = kMaxFrameBodyBytes);
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  ~Connection();

  // The next incoming message, in arrival order; nullopt once the reader task
  // has ended and every message it queued has been taken.
  runtime::Awaitable<std::optional<jsonrpc::JsonRpcMessage>> recv();

  // Waits until a message is queued (true) or none will come (false),
  // taking nothing: unlike recv it may lose a race (`||`) without losing a
  // message.
  runtime::Awaitable<bool> readable();

  // The next incoming message if one is queued now and `wanted` holds for
  // it; one it refuses stays first for recv.
  template <class Predicate>
  std::optional<jsonrpc::JsonRpcMessage> try_recv_if(Predicate wanted) {
    return inbound_.try_recv_if(std::move(wanted));
  }

  ConnectionSender sender() const { return ConnectionSender(outbound_); }

  runtime::Awaitable<std::expected<void, TransportError>> send(jsonrpc::JsonRpcMessage message);

 private:
  runtime::Receiver<jsonrpc::JsonRpcMessage> inbound_;
  runtime::Sender<jsonrpc::JsonRpcMessage> outbound_;
  runtime::Task<void> reader_;
  runtime::Task<void> writer_;
};

// The reader task: frames from `readable` onto `inbound` until the end of the
// stream, a framing error, or the inbound receiver going away.
runtime::Awaitable<void> read_loop(FrameReader frames,
                                   runtime::Sender<jsonrpc::JsonRpcMessage> inbound);

// The writer task: messages from `outbound` framed onto `writable` until every
// sender is gone or a write fails.
runtime::Awaitable<void> write_loop(std::unique_ptr<ByteWriter> writable,
                                    runtime::Receiver<jsonrpc::JsonRpcMessage> outbound);

}  // namespace tavolen::transport
