#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/http/http_client.h"
#include "core/model_client/model_event.h"
#include "runtime/executor.h"
#include "runtime/mpsc.h"

namespace tavolen::core::model_client {

namespace detail {

// Sent once by a transfer whose response was successful, before its items.
struct StreamOpened {};

using TransferMessage = std::variant<StreamOpened, ModelStreamItem>;

}  // namespace detail

// The items of one streaming model call: events, possibly ended by one error.
// Items arrive as the response's bytes do. Dropping the stream closes the
// connection and discards whatever was still pending.
class ModelEventStream {
 public:
  struct SizeHint {
    std::size_t lower = 0;
    std::optional<std::size_t> upper;  // 0 once ended, unbounded before
  };

  ModelEventStream(runtime::Receiver<detail::TransferMessage> receiver,
                   http::HttpTransfer transfer);
  ModelEventStream(ModelEventStream&&) noexcept = default;
  ModelEventStream& operator=(ModelEventStream&&) noexcept;
  ~ModelEventStream();

  // A stream that yields the given items and ends (for callers' tests and
  // canned answers).
  static ModelEventStream from_items(std::vector<ModelStreamItem> items);

  // The next item, or nullopt once the stream has ended (then always).
  runtime::Awaitable<std::optional<ModelStreamItem>> poll_next();

  // The next item when one has already arrived, without suspending; nullopt
  // when none is there yet or the stream has ended (poll_next tells which).
  // A reader that falls behind drains what is queued through this at the
  // cost of a queue pop per item.
  std::optional<ModelStreamItem> ready_item();

  SizeHint size_hint() const;

 private:
  // Declared first, so the receiver is closed (and the transfer told that
  // nobody listens) before the transfer is aborted.
  http::HttpTransfer transfer_;
  runtime::Receiver<detail::TransferMessage> receiver_;
  bool ended_ = false;
};

}  // namespace tavolen::core::model_client
