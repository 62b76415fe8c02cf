#include "core/model_client/send_model_request.h"

#include <curl/curl.h>

#include <mutex>
#include <optional>
#include <thread>

#include "base/utf8.h"
#include "core/model_client/model_stream_decoder.h"

namespace tavolen::core::model_client {
namespace {

using detail::StreamOpened;
using detail::TransferControl;
using detail::TransferMessage;

constexpr std::size_t kQueuedItems = 64;
constexpr int kPollMilliseconds = 1000;

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A header that would let its value break out of its line (CR, LF, NUL or
// another control byte) is refused rather than sent. The value is never
// quoted: it may be an API key.
std::optional<std::string> invalid_header(const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (name.empty()) return "invalid HTTP header name";
    for (unsigned char c : name) {
      if (c <= 0x20 || c >= 0x7f || c == ':') return "invalid HTTP header name";
    }
    for (unsigned char c : value) {
      if ((c < 0x20 && c != '\t') || c == 0x7f) return "invalid HTTP header value for " + name;
    }
  }
  return std::nullopt;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// Everything one transfer owns; lives on the transfer's thread.
struct Transfer {
  Transfer(PreparedModelRequest request, runtime::Sender<TransferMessage> sender,
           std::shared_ptr<TransferControl> control)
      : request(std::move(request)), sender(std::move(sender)), control(std::move(control)) {}

  PreparedModelRequest request;
  runtime::Sender<TransferMessage> sender;
  std::shared_ptr<TransferControl> control;
  CURL* easy = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  long status = 0;
  bool opened = false;
  bool consumer_gone = false;
  std::string error_body;
  std::optional<ModelStreamDecoder> decoder;
  std::vector<ModelStreamItem> items;

  long response_status() {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  bool send(TransferMessage message) {
    if (consumer_gone) return false;
    if (!sender.blocking_send(std::move(message))) consumer_gone = true;
    return !consumer_gone;
  }

  bool deliver_items() {
    for (auto& item : items) {
      if (!send(TransferMessage(std::move(item)))) break;
    }
    items.clear();
    return !consumer_gone;
  }

  void open() {
    opened = true;
    decoder.emplace(request.make_mapper(static_cast<std::uint16_t>(status)));
    send(StreamOpened{});
  }

  // The status is known once the headers are in: a successful answer hands
  // its stream to the caller now, before any of the body has arrived.
  void headers_complete() {
    if (status != 0) return;  // trailers of a chunked body end the same way
    const long code = response_status();
    if (code < 200) return;  // an interim answer; the final one follows
    status = code;
    if (is_success(status)) open();
  }

  // libcurl's write callback: the body as it arrives.
  std::size_t take_body(std::string_view bytes) {
    if (status == 0) {
      status = response_status();
      if (is_success(status)) open();
    }
    if (!opened) {
      error_body.append(bytes);
      return bytes.size();
    }
    decoder->feed(bytes, items);
    // Stop reading once the stream has finished or nobody listens.
    if (!deliver_items() || decoder->finished()) return CURL_WRITEFUNC_ERROR;
    return bytes.size();
  }

  std::string failure_text(CURLcode code) const {
    if (error_buffer[0] != '\0') return error_buffer;
    return curl_easy_strerror(code);
  }

  void finish(CURLcode code) {
    if (consumer_gone || control->cancelled()) return;
    if (code == CURLE_OK) {
      status = response_status();
      if (!opened && is_success(status)) open();
      if (opened) {
        decoder->end_of_body(items);
        deliver_items();
      } else {
        send(std::unexpected(
            ModelError::api(static_cast<std::uint16_t>(status),
                            request.error_message(base::to_lossy_utf8(error_body)))));
      }
      return;
    }
    if (opened) {
      decoder->transport_error(failure_text(code), items);
      deliver_items();
    } else if (status != 0) {
      // The body of an unsuccessful answer could not be read whole.
      send(std::unexpected(
          ModelError::api(static_cast<std::uint16_t>(status), request.error_message(""))));
    } else {
      send(std::unexpected(ModelError::http(failure_text(code))));
    }
  }
};

std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user) {
  return static_cast<Transfer*>(user)->take_body(std::string_view(data, size * count));
}

// libcurl's header callback: one header line at a time; the empty line ends
// the headers of an answer.
std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* user) {
  const std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") static_cast<Transfer*>(user)->headers_complete();
  return size * count;
}

curl_slist* header_list(const HttpRequest& request) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.headers) {
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  // The body is sent at once, without waiting for "100 Continue".
  return curl_slist_append(list, "Expect:");
}

void configure(Transfer& transfer, curl_slist* headers) {
  CURL* easy = transfer.easy;
  const HttpRequest& http = transfer.request.http;
  curl_easy_setopt(easy, CURLOPT_URL, http.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  if (http.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, http.method.c_str());
  }
  if (http.method == "POST" || !http.body.empty()) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, http.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(http.body.size()));
  }
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_callback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  // A proxy's answer to CONNECT is not the provider's answer.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error_buffer);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
}

// Drives the transfer until it ends or the consumer cancels it.
CURLcode perform(Transfer& transfer) {
  CURLM* multi = curl_multi_init();
  curl_multi_add_handle(multi, transfer.easy);
  transfer.control->attach(multi);

  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  int running = 1;
  while (!transfer.control->cancelled() && !transfer.sender.is_closed()) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (running == 0) {
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
      break;
    }
    curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
  }

  transfer.control->detach();
  curl_multi_remove_handle(multi, transfer.easy);
  curl_multi_cleanup(multi);
  return result;
}

void run_transfer(std::unique_ptr<Transfer> transfer) {
  transfer->easy = curl_easy_init();
  if (!transfer->easy) {
    transfer->send(std::unexpected(ModelError::http("failed to create an HTTP client")));
    return;
  }
  curl_slist* headers = header_list(transfer->request.http);
  configure(*transfer, headers);
  const CURLcode result = perform(*transfer);
  transfer->finish(result);
  curl_easy_cleanup(transfer->easy);
  curl_slist_free_all(headers);
}

// Cancels the transfer unless the call completed with a stream, which then
// owns the cancellation.
class CancelUnlessHandedOver {
 public:
  explicit CancelUnlessHandedOver(std::shared_ptr<TransferControl> control)
      : control_(std::move(control)) {}
  ~CancelUnlessHandedOver() {
    if (control_) control_->cancel();
  }
  void hand_over() { control_.reset(); }

 private:
  std::shared_ptr<TransferControl> control_;
};

}  // namespace

runtime::Awaitable<std::expected<ModelEventStream, ModelError>> send_model_request(
    PreparedModelRequest request) {
  if (auto problem = invalid_header(request.http)) {
    co_return std::unexpected(ModelError::http(*problem));
  }
  initialise_curl_once();

  auto [sender, receiver] = runtime::channel<TransferMessage>(runtime::Executor{}, kQueuedItems);
  auto control = std::make_shared<TransferControl>();
  CancelUnlessHandedOver guard(control);

  std::thread(run_transfer,
              std::make_unique<Transfer>(std::move(request), std::move(sender), control))
      .detach();

  auto first = co_await receiver.recv();
  if (!first) co_return std::unexpected(ModelError::http("the transfer ended without a response"));
  if (auto* item = std::get_if<ModelStreamItem>(&*first)) {
    if (item->has_value())
      co_return std::unexpected(ModelError::http("an event came before the response"));
    co_return std::unexpected(item->error());
  }
  guard.hand_over();
  co_return ModelEventStream(std::move(receiver), std::move(control));
}

}  // namespace tavolen::core::model_client
