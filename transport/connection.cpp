#include "transport/connection.h"

#include <exception>
#include <string>

#include "base/log.h"

namespace tavolen::transport {

using jsonrpc::JsonRpcMessage;

using runtime::Awaitable;

namespace {

// Holds its own copy of the sending end, so the awaitable outlives the handle
// it came from.
Awaitable<std::expected<void, TransportError>> send_through(
    runtime::Sender<JsonRpcMessage> outbound, JsonRpcMessage message) {
  bool queued = co_await outbound.send(std::move(message));
  if (!queued) co_return std::unexpected(TransportError::closed());
  co_return std::expected<void, TransportError>{};
}

}  // namespace

Awaitable<std::expected<void, TransportError>> ConnectionSender::send(JsonRpcMessage message) {
  return send_through(outbound_, std::move(message));
}

Connection::Connection(runtime::Executor executor, std::unique_ptr<ByteReader> readable,
                       std::unique_ptr<ByteWriter> writable, std::uint64_t max_body_bytes) {
  auto [inbound_sender, inbound_receiver] =
      runtime::channel<JsonRpcMessage>(executor, kConnectionQueueCapacity);
  auto [outbound_sender, outbound_receiver] =
      runtime::channel<JsonRpcMessage>(executor, kConnectionQueueCapacity);
  inbound_ = std::move(inbound_receiver);
  outbound_ = std::move(outbound_sender);
  reader_ = runtime::spawn(executor, read_loop(FrameReader(std::move(readable), max_body_bytes),
                                               std::move(inbound_sender)));
  writer_ = runtime::spawn(executor, write_loop(std::move(writable), std::move(outbound_receiver)));
}

Connection::~Connection() {
  // Reader first, then writer; queued outbound messages are lost.
  reader_.abort();
  writer_.abort();
}

Awaitable<std::optional<JsonRpcMessage>> Connection::recv() { return inbound_.recv(); }

Awaitable<bool> Connection::readable() { return inbound_.readable(); }

Awaitable<std::expected<void, TransportError>> Connection::send(JsonRpcMessage message) {
  return send_through(outbound_, std::move(message));
}

Awaitable<void> read_loop(FrameReader frames, runtime::Sender<JsonRpcMessage> inbound) {
  for (;;) {
    // The body is decoded before the next read reuses the reader's buffer.
    auto frame = co_await frames.read_frame_view();
    if (!frame) {
      base::log().warn("framing error, closing connection: {}", frame.error().to_string());
      co_return;
    }
    if (!*frame) {
      base::log().debug("peer closed connection (clean EOF)");
      co_return;
    }
    auto message = jsonrpc::decode_message(**frame);
    if (!message) {
      base::log().warn("dropping undecodable frame: {}", message.error().to_string());
      continue;
    }
    bool queued = co_await inbound.send(std::move(*message));
    if (!queued) {
      base::log().debug("ingress consumer dropped; stopping reader");
      co_return;
    }
  }
}

namespace {

// The frame of one outgoing message, or nothing when it cannot be encoded.
std::optional<std::string> frame_message(const JsonRpcMessage& message) {
  try {
    return encode_frame(jsonrpc::encode_message(message));
  } catch (const std::exception& error) {
    // The JSON library refuses some values (text that is not UTF-8).
    base::log().warn("failed to encode outgoing message: {}", error.what());
    return std::nullopt;
  }
}

}  // namespace

namespace {

// Frames every message already queued behind `first` into one buffer, up to
// `kBatchBytes`, so that a burst of replies costs one write.
constexpr std::size_t kBatchBytes = 1 << 20;

struct BatchCount {
  std::size_t frames = 0;
  std::size_t replies = 0;  // responses and errors among the frames

  void add(const JsonRpcMessage& message) {
    ++frames;
    if (std::holds_alternative<jsonrpc::JsonRpcResponse>(message) ||
        std::holds_alternative<jsonrpc::JsonRpcError>(message)) {
      ++replies;
    }
  }
};

BatchCount frame_queued(const JsonRpcMessage& first, runtime::Receiver<JsonRpcMessage>& outbound,
                        std::string& batch) {
  BatchCount count;
  if (auto frame = frame_message(first)) {
    batch += *frame;
    count.add(first);
  }
  while (batch.size() < kBatchBytes) {
    auto next = outbound.try_recv();
    if (!next) break;
    auto frame = frame_message(*next);
    if (!frame) continue;
    batch += *frame;
    count.add(*next);
  }
  return count;
}

}  // namespace

Awaitable<void> write_loop(std::unique_ptr<ByteWriter> writable,
                           runtime::Receiver<JsonRpcMessage> outbound) {
  std::string batch;
  for (;;) {
    auto message = co_await outbound.recv();
    if (!message) co_return;
    batch.clear();
    const auto count = frame_queued(*message, outbound, batch);
    if (count.frames == 0) continue;
    auto written = co_await writable->write_all(batch);
    if (!written) {
      base::log().warn("write failed, closing connection: {}", written.error().message);
      co_return;
    }
    auto flushed = co_await writable->flush();
    if (!flushed) {
      base::log().warn("flush failed, closing connection: {}", flushed.error().message);
      co_return;
    }
    writable->frames_written(count.frames, count.replies);
  }
}

}  // namespace tavolen::transport
