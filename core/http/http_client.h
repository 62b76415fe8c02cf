#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/standing_threads.h"
#include "core/http/http_request.h"

namespace tavolen::core::http {

class TransferControl;

// What the headers of the final response say, beyond the status.
struct ResponseHead {
  long status = 0;
  // The Content-Type value; empty when the header is absent.
  std::string content_type;
  // For a redirect, the absolute URL its Location leads to.
  std::optional<std::string> redirect_url;
  // The first Retry-After value, as a rate-limited answer gives it.
  std::optional<std::string> retry_after;
};

// What a transfer tells about its response, on the transfer's own thread.
// Returning false from on_status or on_body stops the transfer; a stopped or
// aborted transfer gets no on_end.
class ResponseHandler {
 public:
  virtual ~ResponseHandler() = default;

  // The final response's head, just before on_status.
  virtual void on_head(const ResponseHead& /*head*/) {}
  // The final status, once the response headers are complete (interim 1xx
  // answers are skipped).
  virtual bool on_status(long status) = 0;
  // The next bytes of the body, as they arrive.
  virtual bool on_body(std::string_view bytes) = 0;
  // The transfer ended: none when the whole response was read, else the
  // HTTP layer's text of the failure.
  virtual void on_end(long status, std::optional<std::string> failure) = 0;
  // True once nobody wants the response any more (checked while waiting).
  virtual bool abandoned() const { return false; }
};

// A transfer in flight: dropping the handle aborts it and drops whatever it
// had not yet handed over.
class HttpTransfer {
 public:
  HttpTransfer() = default;
  explicit HttpTransfer(std::shared_ptr<TransferControl> control);
  HttpTransfer(HttpTransfer&&) noexcept = default;
  HttpTransfer& operator=(HttpTransfer&& other) noexcept;
  ~HttpTransfer();

  void abort();

 private:
  std::shared_ptr<TransferControl> control_;
};

// The HTTP client (libcurl: TLS, proxies from the environment). Each transfer
// runs on a thread of its own while it lasts, so a transfer never waits
// behind another and never blocks the runtime; a model stream may last many
// minutes. The threads stay once their transfer ends and take the next one:
// started and joined per transfer, the threads of 64 sub-agents' answers
// cost the next request their joins and unmapped stacks. No retry; the
// request's limits bound its waits (none by default). Dropping the client
// aborts every transfer still in flight and waits for their threads (a
// handler that blocks, say on a full queue, holds that up until it returns).
class HttpClient {
 public:
  HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // Starts sending the request; the handler hears of the response. A request
  // refused by invalid_header is not sent: on_end reports why, as it does
  // when no thread can be started for the transfer.
  HttpTransfer start(HttpRequest request, std::shared_ptr<ResponseHandler> handler);

  // How many transfer threads the client has started so far, and how many
  // of them wait for a transfer now.
  std::size_t threads_started() { return threads_.started(); }
  std::size_t threads_idle() { return threads_.idle(); }

 private:
  struct InFlight {
    std::shared_ptr<TransferControl> control;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  std::mutex mutex_;
  std::list<InFlight> in_flight_;
  // Declared last, so it is dropped (its threads joined) first, once the
  // destructor has aborted every transfer in flight.
  base::StandingThreads threads_;
};

}  // namespace tavolen::core::http
