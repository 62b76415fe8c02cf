/*
 * Sends HTTP requests through libcurl, each on a pooled thread with its own multi handle, and
 * tells a handler about the response as it arrives. start() pairs a transfer with a shared control
 * and hands it to a thread, where run() checks the request, sets up the easy handle and drives it.
 * Curl's callbacks report the head and status once, then the body, and run() closes with on_end.
 * The caller's handle and the client both keep the control, so either can cancel without touching
 * the transfer itself.
 */
#include "core/http/http_client.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>

#include "core/http/curl_library.h"

namespace tavolen::core::http {

// Lets the owner of a transfer stop it from another thread: the transfer's
// thread waits in curl's poll, which cancel() wakes at once.
class TransferControl {
 public:
  // A cancel() that came earlier is not lost: its flag stays set, and perform() reads it before
  // the first step.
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
    // Done under the lock, so detach() cannot return, and the handle cannot be freed, in the
    // middle of it. Curl remembers a wakeup that comes before the poll, which covers a cancel
    // between the loop's check and its wait.
    if (multi_) curl::multi_wakeup(multi_);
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

// Longest single poll, and so about the longest time before the loop asks abandoned() again.
constexpr int kPollMilliseconds = 1000;

// Codes such as 100 and 103 are interim; 0, which curl gives before any response, is not final
// either.
bool is_final(long status) { return status >= 200; }

using Clock = std::chrono::steady_clock;

// "600 s", or "250 ms" for a wait that is not whole seconds.
std::string duration_text(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
  return std::to_string(wait.count()) + " ms";
}

// Stays at 1 or more, because curl reads 0 in its timeout options as its default and not as a very
// short wait.
long milliseconds_option(std::chrono::milliseconds wait) {
  return static_cast<long>(std::max<std::int64_t>(1, wait.count()));
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl::easy_cleanup(easy); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl::slist_free_all(list); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl::url_cleanup(url); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl::multi_cleanup(multi); }
};

// Everything one transfer owns; lives on the transfer's thread.
class Transfer {
 public:
  Transfer(HttpRequest request, std::shared_ptr<ResponseHandler> handler,
           std::shared_ptr<TransferControl> control)
      : request_(std::move(request)), handler_(std::move(handler)), control_(std::move(control)) {}

  void run() {
    if (auto problem = invalid_header(request_)) return handler_->on_end(0, std::move(problem));
    easy_.reset(curl::easy_init());
    if (!easy_) return handler_->on_end(0, "failed to create an HTTP client");
    headers_.reset(header_list());
    configure();
    const CURLcode result = perform();
    // Comes before the result is looked at: a handler that stops the transfer makes a callback
    // return an error, so result would show a write failure.
    if (stopped_ || control_->cancelled()) return;
    if (result != CURLE_OK) return handler_->on_end(status_, failure_text(result));
    if (status_ == 0) status_ = response_status();
    if (!status_reported_ && !report_status()) return;
    handler_->on_end(status_, std::nullopt);
  }

 private:
  // Any return other than size * count makes curl end the transfer; that is how a handler stops
  // it.
  static std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user) {
    return static_cast<Transfer*>(user)->take_body(std::string_view(data, size * count));
  }

  // One header line at a time; the empty line ends the headers of an answer.
  static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* user) {
    const std::string_view line(data, size * count);
    static_cast<Transfer*>(user)->note_activity();
    if (line == "\r\n" || line == "\n") {
      if (!static_cast<Transfer*>(user)->headers_complete()) return 0;
    }
    return size * count;
  }

  long response_status() const {
    long code = 0;
    curl::easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  // Callers check status_reported_ first, so on_head and on_status are heard once each. status_
  // must be set before the call, since the head copies it.
  bool report_status() {
    status_reported_ = true;
    handler_->on_head(response_head());
    if (!handler_->on_status(status_)) stopped_ = true;
    return !stopped_;
  }

  ResponseHead response_head() const {
    ResponseHead head;
    head.status = status_;
    curl_header* content_type = nullptr;
    // Index 0 takes the first such header and -1 the last request on the handle. CURLH_HEADER
    // leaves out trailers, interim answers and a proxy's CONNECT answer.
    if (curl::easy_header(easy_.get(), "Content-Type", 0, CURLH_HEADER, -1, &content_type) ==
        CURLHE_OK) {
      head.content_type = content_type->value;
    }
    // configure() does not turn on redirect following, so a 302 is a final answer and the handler
    // gets its target.
    head.redirect_url = redirect_target();
    curl_header* retry_after = nullptr;
    if (curl::easy_header(easy_.get(), "Retry-After", 0, CURLH_HEADER, -1, &retry_after) ==
        CURLHE_OK) {
      head.retry_after = retry_after->value;
    }
    return head;
  }

  // Where the response's Location leads, resolved against the URL asked for
  // as libcurl resolves a redirect it would follow; none without a Location
  // or when it does not resolve.
  std::optional<std::string> redirect_target() const {
    curl_header* location = nullptr;
    if (curl::easy_header(easy_.get(), "Location", 0, CURLH_HEADER, -1, &location) != CURLHE_OK) {
      return std::nullopt;
    }
    char* asked = nullptr;
    if (curl::easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &asked) != CURLE_OK || !asked) {
      return std::nullopt;
    }
    // Setting a relative URL on a handle that already holds one resolves it against that one: with
    // path /v1/a asked for, a Location of b gives /v1/b on the same host.
    std::unique_ptr<CURLU, UrlCleanup> url(curl::url());
    if (!url || curl::url_set(url.get(), CURLUPART_URL, asked, 0) != CURLUE_OK ||
        curl::url_set(url.get(), CURLUPART_URL, location->value, CURLU_ALLOW_SPACE) != CURLUE_OK) {
      return std::nullopt;
    }
    char* resolved = nullptr;
    if (curl::url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK) return std::nullopt;
    std::string target(resolved);
    curl::free(resolved);
    return target;
  }

  // Opens the socket of each connection unless the rules refuse its address.
  static curl_socket_t open_socket(void* user, curlsocktype /*purpose*/, curl_sockaddr* address) {
    auto* transfer = static_cast<Transfer*>(user);
    std::optional<boost::asio::ip::address> target;
    if (address->family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
      // address_v4 takes a host-order number, while sin_addr is in network order. The IPv6 bytes
      // are copied as they stand.
      target = boost::asio::ip::address_v4(ntohl(in->sin_addr.s_addr));
    } else if (address->family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
      boost::asio::ip::address_v6::bytes_type bytes;
      std::copy(std::begin(in6->sin6_addr.s6_addr), std::end(in6->sin6_addr.s6_addr),
                bytes.begin());
      target = boost::asio::ip::address_v6(bytes);
    }
    // A family other than IPv4 or IPv6 leaves target empty and is refused, as the rule cannot
    // judge it. refuse_address is set here, because configure_connection() installs this callback
    // only then.
    if (!target || transfer->request_.connection.refuse_address(*target)) {
      return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  // The status is known once the headers are in: the handler hears of it
  // before any of the body has arrived.
  bool headers_complete() {
    if (status_reported_) return true;  // trailers of a chunked body end the same way
    // With a 103 followed by a 200, the first empty line finds 103 and goes on; the second finds
    // 200 and reports it.
    const long code = response_status();
    if (!is_final(code)) return true;  // an interim answer; the final one follows
    status_ = code;
    return report_status();
  }

  // Upload progress counts as activity too: a large request body may take
  // a while to leave.
  static int progress_callback(void* user, curl_off_t /*download_total*/, curl_off_t downloaded,
                               curl_off_t /*upload_total*/, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(user);
    // Curl also calls this when nothing has moved, so only a changed count renews the activity
    // time.
    if (downloaded != transfer->downloaded_ || uploaded != transfer->uploaded_) {
      transfer->downloaded_ = downloaded;
      transfer->uploaded_ = uploaded;
      transfer->note_activity();
    }
    return 0;
  }

  void note_activity() { last_activity_ = Clock::now(); }

  std::size_t take_body(std::string_view bytes) {
    note_activity();
    // Keeps the status ahead of the body if headers_complete() has not reported it yet.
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
    // The idle bound is enforced by perform() and not by curl, so curl has no text for it.
    if (idle_expired_) {
      return "no data from the server for " + duration_text(request_.limits.idle);
    }
    if (error_buffer_[0] != '\0') return error_buffer_;
    return curl::easy_strerror(code);
  }

  // The caller owns the list and must keep it through the transfer, as curl does not copy it. Each
  // line is copied by slist_append, so the local string may go.
  curl_slist* header_list() const {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request_.headers) {
      // A header without a value is sent as "Name;" (curl's way of sending it empty).
      std::string line = name;
      if (value.empty()) {
        line += ';';
      } else {
        line.append(": ").append(value);
      }
      list = curl::slist_append(list, line.c_str());
    }
    // The body is sent at once, without waiting for "100 Continue".
    return curl::slist_append(list, "Expect:");
  }

  void configure() {
    CURL* easy = easy_.get();
    curl::easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
    // Keeps curl from using signals for timeouts, which does not suit a process with many threads.
    curl::easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl::easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
    if (request_.method == "POST") {
      curl::easy_setopt(easy, CURLOPT_POST, 1L);
    } else if (request_.method != "GET") {
      curl::easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
    }
    // A POST sets its body even at size 0, since curl would otherwise ask its read callback for
    // data. Curl keeps only the pointer, so request_.body must stay unchanged until the transfer
    // ends.
    if (request_.method == "POST" || !request_.body.empty()) {
      curl::easy_setopt(easy, CURLOPT_POSTFIELDS, request_.body.data());
      curl::easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                        static_cast<curl_off_t>(request_.body.size()));
    }
    curl::easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_callback);
    curl::easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl::easy_setopt(easy, CURLOPT_HEADERFUNCTION, header_callback);
    curl::easy_setopt(easy, CURLOPT_HEADERDATA, this);
    // A proxy's answer to CONNECT is not the server's answer.
    curl::easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl::easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer_);
    curl::easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl::easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    configure_connection();
    const TransferLimits& limits = request_.limits;
    if (limits.connect.count() > 0) {
      curl::easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds_option(limits.connect));
    }
    if (limits.total.count() > 0) {
      curl::easy_setopt(easy, CURLOPT_TIMEOUT_MS, milliseconds_option(limits.total));
    }
    if (limits.idle.count() > 0) {
      curl::easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress_callback);
      curl::easy_setopt(easy, CURLOPT_XFERINFODATA, this);
      curl::easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }
  }

  void configure_connection() {
    CURL* easy = easy_.get();
    const ConnectionRules& rules = request_.connection;
    if (!rules.use_proxy) curl::easy_setopt(easy, CURLOPT_PROXY, "");
    if (!rules.user_agent.empty()) {
      curl::easy_setopt(easy, CURLOPT_USERAGENT, rules.user_agent.c_str());
    }
    if (rules.refuse_address) {
      curl::easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_socket);
      curl::easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    }
    for (const auto& entry : rules.resolve) {
      // Appending returns the list's head, so ownership is released and taken back each round.
      resolve_.reset(curl::slist_append(resolve_.release(), entry.c_str()));
    }
    if (resolve_) curl::easy_setopt(easy, CURLOPT_RESOLVE, resolve_.get());
  }

  // How long the next wait for the sockets may last: until the idle bound
  // runs out, and at most a second.
  std::chrono::milliseconds poll_wait() const {
    std::chrono::milliseconds wait(kPollMilliseconds);
    if (request_.limits.idle.count() == 0) return wait;
    // The cast drops fractions, so the added millisecond keeps 0.4 ms left from becoming a poll of
    // 0 that spins. With a bound of 1500 ms, 1200 ms of silence gives about 301, while fresh
    // activity gives about 1500, cut to 1000.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        last_activity_ + request_.limits.idle - Clock::now());
    return std::clamp(left + std::chrono::milliseconds(1), std::chrono::milliseconds(0), wait);
  }

  bool idle_too_long() const {
    return request_.limits.idle.count() > 0 &&
           Clock::now() - last_activity_ >= request_.limits.idle;
  }

  // Drives the transfer until it ends, or its owner aborts it, or nobody
  // wants the response any more.
  CURLcode perform() {
    std::unique_ptr<CURLM, MultiCleanup> multi(curl::multi_init());
    if (!multi) return CURLE_OUT_OF_MEMORY;
    curl::multi_add_handle(multi.get(), easy_.get());
    control_->attach(multi.get());

    // Stays the result when the loop ends before curl has finished the transfer.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    // The idle bound counts from here, so time spent waiting for the thread to start is left out.
    note_activity();
    while (!control_->cancelled() && !handler_->abandoned()) {
      if (curl::multi_perform(multi.get(), &running) != CURLM_OK) break;
      if (running == 0) {
        int queued = 0;
        while (CURLMsg* message = curl::multi_info_read(multi.get(), &queued)) {
          if (message->msg == CURLMSG_DONE) result = message->data.result;
        }
        break;
      }
      // Asked after multi_perform, so data just read renews the time first and a finished transfer
      // is not called idle.
      if (idle_too_long()) {
        idle_expired_ = true;
        result = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      curl::multi_poll(multi.get(), nullptr, 0, static_cast<int>(poll_wait().count()), nullptr);
    }

    // Must come before multi is freed on return; from here on cancel() finds null and only sets
    // its flag.
    control_->detach();
    curl::multi_remove_handle(multi.get(), easy_.get());
    return result;
  }

  HttpRequest request_;
  std::shared_ptr<ResponseHandler> handler_;
  std::shared_ptr<TransferControl> control_;
  std::unique_ptr<CURL, EasyCleanup> easy_;
  std::unique_ptr<curl_slist, ListCleanup> headers_;
  std::unique_ptr<curl_slist, ListCleanup> resolve_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  // Stays 0 until a final status is known, which is what on_end then passes on.
  long status_ = 0;
  bool status_reported_ = false;
  bool stopped_ = false;
  Clock::time_point last_activity_ = Clock::now();
  curl_off_t downloaded_ = 0;
  curl_off_t uploaded_ = 0;
  bool idle_expired_ = false;
};

}  // namespace

HttpTransfer::HttpTransfer(std::shared_ptr<TransferControl> control)
    : control_(std::move(control)) {}

HttpTransfer& HttpTransfer::operator=(HttpTransfer&& other) noexcept {
  if (this != &other) {
    // Cancels the transfer held so far; without the self check, assigning a handle to itself would
    // abort its own transfer.
    abort();
    control_ = std::move(other.control_);
  }
  return *this;
}

HttpTransfer::~HttpTransfer() { abort(); }

// Does not wait for the transfer's thread, so a handler call under way may still finish after this
// returns. A second call does nothing.
void HttpTransfer::abort() {
  if (control_) control_->cancel();
  control_.reset();
}

// As many transfers as run at once, each on a thread: a bound no real use
// reaches, so a transfer never waits for a thread.
constexpr std::size_t kMostTransfersAtOnce = 4096;

HttpClient::HttpClient() : threads_(kMostTransfersAtOnce) {}

HttpClient::~HttpClient() {
  std::list<InFlight> in_flight;
  {
    std::lock_guard lock(mutex_);
    in_flight.swap(in_flight_);
  }
  // All are cancelled before any thread is waited for, so they wind down together.
  for (InFlight& transfer : in_flight) transfer.control->cancel();
  // threads_, dropped next, waits for the aborted transfers' threads.
}

HttpTransfer HttpClient::start(HttpRequest request, std::shared_ptr<ResponseHandler> handler) {
  auto control = std::make_shared<TransferControl>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // handler is moved into the transfer, but the failure path below still has to report to it.
  const std::shared_ptr<ResponseHandler> told = handler;
  auto transfer = std::make_unique<Transfer>(std::move(request), std::move(handler), control);
  {
    std::lock_guard lock(mutex_);
    // Entries of ended transfers go at the next start, which keeps the list from growing with each
    // request.
    std::erase_if(in_flight_, [](const InFlight& t) { return t.finished->load(); });
    in_flight_.push_back(InFlight{control, finished});
  }
  const bool started = threads_.try_run([transfer = std::move(transfer), finished]() mutable {
    transfer->run();
    // Frees the curl handles and the hold on the handler before the transfer counts as finished.
    transfer.reset();
    finished->store(true);
  });
  if (!started) {
    finished->store(true);
    // This on_end runs on the caller's thread, before start() returns.
    told->on_end(0, "no thread could be started for the transfer");
  }
  // A caller that ignores the returned handle drops it at once, which cancels the transfer.
  return HttpTransfer(std::move(control));
}

}  // namespace tavolen::core::http
