#include "core/model_client/model_event_stream.h"

#include <curl/curl.h>

namespace tavolen::core::model_client {

namespace detail {

void TransferControl::attach(void* multi) {
  std::lock_guard lock(mutex_);
  multi_ = multi;
}

void TransferControl::detach() {
  std::lock_guard lock(mutex_);
  multi_ = nullptr;
}

void TransferControl::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

bool TransferControl::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

}  // namespace detail

ModelEventStream::ModelEventStream(runtime::Receiver<detail::TransferMessage> receiver,
                                   std::shared_ptr<detail::TransferControl> control)
    : receiver_(std::move(receiver)), control_(std::move(control)) {}

ModelEventStream& ModelEventStream::operator=(ModelEventStream&& other) noexcept {
  if (this != &other) {
    cancel();
    receiver_ = std::move(other.receiver_);
    control_ = std::move(other.control_);
    ended_ = other.ended_;
  }
  return *this;
}

ModelEventStream::~ModelEventStream() { cancel(); }

void ModelEventStream::cancel() {
  if (control_) control_->cancel();
}

ModelEventStream ModelEventStream::from_items(std::vector<ModelStreamItem> items) {
  auto [sender, receiver] =
      runtime::channel<detail::TransferMessage>(runtime::Executor{}, items.size() + 1);
  for (auto& item : items) {
    detail::TransferMessage message(std::move(item));
    sender.try_send(message);
  }
  return ModelEventStream(std::move(receiver), std::make_shared<detail::TransferControl>());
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

ModelEventStream::SizeHint ModelEventStream::size_hint() const {
  if (ended_) return {0, 0};
  return {0, std::nullopt};
}

}  // namespace tavolen::core::model_client
