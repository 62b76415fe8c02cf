#include "core/http/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace tavolen::core::http {

// Lets the owner of a transfer stop it from another thread: the transfer's
// thread waits in curl's poll, which cancel() wakes at once.
class TransferControl {
 public:
  void attach(CURLM* multi) {
    std::lock_guard lock(mutex_);
    multi_ = multi;
  }
  void detach() {
    std::lock_guard lock(mutex_);
    multi_ = nullptr;
  }
  void cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (multi_) curl_multi_wakeup(multi_);
  }
  bool cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

 private:
  mutable std::mutex mutex_;
  CURLM* multi_ = nullptr;
  bool cancelled_ = false;
};

namespace {

constexpr int kPollMilliseconds = 1000;

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_final(long status) { return status >= 200; }

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Everything one transfer owns; lives on the transfer's thread.
class Transfer {
 public:
  Transfer(HttpRequest request, std::shared_ptr<ResponseHandler> handler,
           std::shared_ptr<TransferControl> control)
      : request_(std::move(request)), handler_(std::move(handler)), control_(std::move(control)) {}

  void run() {
    if (auto problem = invalid_header(request_)) return handler_->on_end(0, std::move(problem));
    easy_.reset(curl_easy_init());
    if (!easy_) return handler_->on_end(0, "failed to create an HTTP client");
    headers_.reset(header_list());
    configure();
    const CURLcode result = perform();
    if (stopped_ || control_->cancelled()) return;
    if (result != CURLE_OK) return handler_->on_end(status_, failure_text(result));
    if (status_ == 0) status_ = response_status();
    if (!status_reported_ && !report_status()) return;
    handler_->on_end(status_, std::nullopt);
  }

 private:
  static std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user) {
    return static_cast<Transfer*>(user)->take_body(std::string_view(data, size * count));
  }

  // One header line at a time; the empty line ends the headers of an answer.
  static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* user) {
    const std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
      if (!static_cast<Transfer*>(user)->headers_complete()) return 0;
    }
    return size * count;
  }

  long response_status() const {
    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  bool report_status() {
    status_reported_ = true;
    if (!handler_->on_status(status_)) stopped_ = true;
    return !stopped_;
  }

  // The status is known once the headers are in: the handler hears of it
  // before any of the body has arrived.
  bool headers_complete() {
    if (status_reported_) return true;  // trailers of a chunked body end the same way
    const long code = response_status();
    if (!is_final(code)) return true;  // an interim answer; the final one follows
    status_ = code;
    return report_status();
  }

  std::size_t take_body(std::string_view bytes) {
    if (!status_reported_) {
      status_ = response_status();
      if (!report_status()) return CURL_WRITEFUNC_ERROR;
    }
    if (!handler_->on_body(bytes)) {
      stopped_ = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return bytes.size();
  }

  std::string failure_text(CURLcode code) const {
    if (error_buffer_[0] != '\0') return error_buffer_;
    return curl_easy_strerror(code);
  }

  curl_slist* header_list() const {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request_.headers) {
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      list = curl_slist_append(list, line.c_str());
    }
    // The body is sent at once, without waiting for "100 Continue".
    return curl_slist_append(list, "Expect:");
  }

  void configure() {
    CURL* easy = easy_.get();
    curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
    if (request_.method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
    } else if (request_.method != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
    }
    if (request_.method == "POST" || !request_.body.empty()) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_.body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request_.body.size()));
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_callback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, header_callback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    // A proxy's answer to CONNECT is not the server's answer.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  }

  // Drives the transfer until it ends, or its owner aborts it, or nobody
  // wants the response any more.
  CURLcode perform() {
    std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
    if (!multi) return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi.get(), easy_.get());
    control_->attach(multi.get());

    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    while (!control_->cancelled() && !handler_->abandoned()) {
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
      if (running == 0) {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
          if (message->msg == CURLMSG_DONE) result = message->data.result;
        }
        break;
      }
      curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
    }

    control_->detach();
    curl_multi_remove_handle(multi.get(), easy_.get());
    return result;
  }

  HttpRequest request_;
  std::shared_ptr<ResponseHandler> handler_;
  std::shared_ptr<TransferControl> control_;
  std::unique_ptr<CURL, EasyCleanup> easy_;
  std::unique_ptr<curl_slist, ListCleanup> headers_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  long status_ = 0;
  bool status_reported_ = false;
  bool stopped_ = false;
};

}  // namespace

HttpTransfer::HttpTransfer(std::shared_ptr<TransferControl> control)
    : control_(std::move(control)) {}

HttpTransfer& HttpTransfer::operator=(HttpTransfer&& other) noexcept {
  if (this != &other) {
    abort();
    control_ = std::move(other.control_);
  }
  return *this;
}

HttpTransfer::~HttpTransfer() { abort(); }

void HttpTransfer::abort() {
  if (control_) control_->cancel();
  control_.reset();
}

HttpClient::HttpClient() { initialise_curl_once(); }

HttpClient::~HttpClient() {
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (Worker& worker : workers) worker.control->cancel();
  for (Worker& worker : workers) worker.thread.join();
}

HttpTransfer HttpClient::start(HttpRequest request, std::shared_ptr<ResponseHandler> handler) {
  auto control = std::make_shared<TransferControl>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto transfer = std::make_unique<Transfer>(std::move(request), std::move(handler), control);
  std::lock_guard lock(mutex_);
  reap_locked();
  workers_.push_back(Worker{control, {}, finished});
  workers_.back().thread = std::thread([transfer = std::move(transfer), finished]() mutable {
    transfer->run();
    transfer.reset();
    finished->store(true);
  });
  return HttpTransfer(std::move(control));
}

void HttpClient::reap_locked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->finished->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tavolen::core::http
