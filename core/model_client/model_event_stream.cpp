/*
 * Delivers one model call's items from a channel, either awaited or taken at once. Both readers
 * skip the opening marker and set the shared ended_ flag on an error, after which neither touches
 * the channel again. A closed channel ends the stream too, but only the awaiting reader records
 * that.
 */
#include "core/model_client/model_event_stream.h"

namespace tavolen::core::model_client {

ModelEventStream::ModelEventStream(runtime::Receiver<detail::TransferMessage> receiver,
                                   http::HttpTransfer transfer)
    : transfer_(std::move(transfer)), receiver_(std::move(receiver)) {}

ModelEventStream& ModelEventStream::operator=(ModelEventStream&& other) noexcept {
  if (this != &other) {
    transfer_ = std::move(other.transfer_);
    receiver_ = std::move(other.receiver_);
    ended_ = other.ended_;
  }
  return *this;
}

ModelEventStream::~ModelEventStream() = default;

ModelEventStream ModelEventStream::from_items(std::vector<ModelStreamItem> items) {
  // One slot more than there are items, so each try_send fits and the capacity is at least 1 even
  // for an empty list.
  auto [sender, receiver] =
      runtime::channel<detail::TransferMessage>(runtime::Executor{}, items.size() + 1);
  for (auto& item : items) {
    detail::TransferMessage message(std::move(item));
    sender.try_send(message);
  }
  // The local sender goes away on return, so once the queued items are read the stream ends
  // instead of waiting.
  return ModelEventStream(std::move(receiver), http::HttpTransfer());
}

runtime::Awaitable<std::optional<ModelStreamItem>> ModelEventStream::poll_next() {
  while (!ended_) {
    auto message = co_await receiver_.recv();
    if (!message) break;
    auto* item = std::get_if<ModelStreamItem>(&*message);
    if (!item) continue;
    if (!item->has_value()) ended_ = true;  // an error is the last item
    co_return std::move(*item);
  }
  ended_ = true;
  co_return std::nullopt;
}

std::optional<ModelStreamItem> ModelEventStream::ready_item() {
  while (!ended_) {
    auto message = receiver_.try_recv();
    // Empty and closed are not told apart here, so ended_ stays as it is.
    if (!message) return std::nullopt;
    auto* item = std::get_if<ModelStreamItem>(&*message);
    if (!item) continue;
    if (!item->has_value()) ended_ = true;  // an error is the last item
    return std::move(*item);
  }
  return std::nullopt;
}

ModelEventStream::SizeHint ModelEventStream::size_hint() const {
  if (ended_) return {0, 0};
  return {0, std::nullopt};
}

}  // namespace tavolen::core::model_client
