#include "core/model_client/send_model_request.h"

#include <optional>

#include "base/utf8.h"
#include "core/model_client/model_stream_decoder.h"

namespace tavolen::core::model_client {
namespace {

using detail::StreamOpened;
using detail::TransferMessage;

constexpr std::size_t kQueuedItems = 64;

// The most of an unsuccessful answer's body that is read for its message: a
// provider's error is a short JSON object, and a peer must not make us
// gather a body without end.
constexpr std::size_t kMaxErrorBodyBytes = std::size_t{1} << 20;

bool is_success(long status) { return status >= 200 && status <= 299; }

// Turns one response into stream items and hands them to the consumer, on the
// transfer's thread. A full queue holds the transfer back until the consumer
// reads.
class ModelResponse : public http::ResponseHandler {
 public:
  ModelResponse(PreparedModelRequest request, runtime::Sender<TransferMessage> sender)
      : request_(std::move(request)), sender_(std::move(sender)) {}

  bool on_status(long status) override {
    status_ = status;
    if (!is_success(status)) return true;  // the body is the provider's error
    decoder_.emplace(request_.make_mapper(static_cast<std::uint16_t>(status)));
    return send(StreamOpened{});
  }

  bool on_body(std::string_view bytes) override {
    if (!decoder_) {
      if (bytes.size() <= kMaxErrorBodyBytes - error_body_.size()) {
        error_body_.append(bytes);
        return true;
      }
      // Answered from the body's first part; the rest is not read.
      error_body_.append(bytes.substr(0, kMaxErrorBodyBytes - error_body_.size()));
      send(std::unexpected(
          ModelError::api(static_cast<std::uint16_t>(status_),
                          request_.error_message(base::to_lossy_utf8(error_body_)))));
      return false;
    }
    decoder_->feed(bytes, items_);
    // Stop reading once the stream has finished or nobody listens.
    return deliver_items() && !decoder_->finished();
  }

  void on_end(long status, std::optional<std::string> failure) override {
    if (decoder_) {
      if (failure) {
        decoder_->transport_error(*failure, items_);
      } else {
        decoder_->end_of_body(items_);
      }
      deliver_items();
    } else if (!failure) {
      send(std::unexpected(
          ModelError::api(static_cast<std::uint16_t>(status),
                          request_.error_message(base::to_lossy_utf8(error_body_)))));
    } else if (status != 0) {
      // The body of an unsuccessful answer could not be read whole.
      send(std::unexpected(
          ModelError::api(static_cast<std::uint16_t>(status), request_.error_message(""))));
    } else {
      send(std::unexpected(ModelError::http(*failure)));
    }
  }

  bool abandoned() const override { return sender_.is_closed(); }

 private:
  bool send(TransferMessage message) {
    if (consumer_gone_) return false;
    if (!sender_.blocking_send(std::move(message))) consumer_gone_ = true;
    return !consumer_gone_;
  }

  bool deliver_items() {
    for (auto& item : items_) {
      if (!send(TransferMessage(std::move(item)))) break;
    }
    items_.clear();
    return !consumer_gone_;
  }

  PreparedModelRequest request_;
  runtime::Sender<TransferMessage> sender_;
  bool consumer_gone_ = false;
  long status_ = 0;
  std::string error_body_;
  std::optional<ModelStreamDecoder> decoder_;
  std::vector<ModelStreamItem> items_;
};

}  // namespace

runtime::Awaitable<std::expected<ModelEventStream, ModelError>> send_model_request(
    http::HttpClient& client, PreparedModelRequest request) {
  if (auto problem = http::invalid_header(request.http)) {
    co_return std::unexpected(ModelError::http(*problem));
  }
  auto [sender, receiver] = runtime::channel<TransferMessage>(runtime::Executor{}, kQueuedItems);
  http::HttpRequest http_request = std::move(request.http);
  auto response = std::make_shared<ModelResponse>(std::move(request), std::move(sender));
  // Aborted on the way out unless the stream takes it over.
  http::HttpTransfer transfer = client.start(std::move(http_request), std::move(response));

  auto first = co_await receiver.recv();
  if (!first) co_return std::unexpected(ModelError::http("the transfer ended without a response"));
  if (auto* item = std::get_if<ModelStreamItem>(&*first)) {
    if (item->has_value())
      co_return std::unexpected(ModelError::http("an event came before the response"));
    co_return std::unexpected(item->error());
  }
  co_return ModelEventStream(std::move(receiver), std::move(transfer));
}

}  // namespace tavolen::core::model_client
