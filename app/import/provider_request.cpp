/*
 * Sends one HTTP request and turns the client's callbacks into a single awaited result.
 * WholeResponse gathers status, headers and body during the transfer and passes the finished
 * answer, or a failure, through a oneshot channel on which the coroutine waits. The body limit is
 * enforced while the bytes arrive, not after the whole answer is held.
 */
#include "app/import/provider_request.h"

#include <memory>
#include <utility>

#include "core/http/http_client.h"
#include "runtime/oneshot.h"

namespace tavolen::app::import {

namespace {

using Outcome = std::expected<ProviderResponse, base::Error>;

std::unexpected<base::Error> transfer_failure(std::string text) {
  return std::unexpected(base::Error::with_text(base::Error::Kind::Http, std::move(text)));
}

// Gathers the answer on the transfer's thread and hands it over once; a
// stopped transfer drops the sender, which reads as a failure.
class WholeResponse : public core::http::ResponseHandler {
 public:
  WholeResponse(runtime::OneshotSender<Outcome> done, std::size_t limit)
      : done_(std::move(done)), limit_(limit) {}

  void on_head(const core::http::ResponseHead& head) override {
    response_.retry_after = head.retry_after;
  }
  bool on_status(long status) override {
    response_.status = status;
    return true;
  }
  bool on_body(std::string_view bytes) override {
    // Tested before appending, so the stored body never passes the limit and one of exactly
    // `limit_` bytes is accepted. With a limit of 99, a body of 100 bytes fails at the piece that
    // crosses it.
    if (response_.body.size() + bytes.size() > limit_) {
      done_.send(transfer_failure("response body exceeds " + std::to_string(limit_) + " bytes"));
      return false;
    }
    response_.body.append(bytes);
    return true;
  }
  void on_end(long status, std::optional<std::string> failure) override {
    // A transfer that fails partway reports just the failure; the status and body gathered so far
    // are not handed on.
    if (failure) {
      done_.send(transfer_failure(std::move(*failure)));
      return;
    }
    response_.status = status;
    done_.send(std::move(response_));
  }
  bool abandoned() const override { return done_.is_closed(); }

 private:
  runtime::OneshotSender<Outcome> done_;
  std::size_t limit_;
  ProviderResponse response_;
};

}  // namespace

runtime::Awaitable<Outcome> send_provider_request(core::http::HttpRequest request,
                                                  std::size_t body_limit) {
  auto [sender, receiver] = runtime::oneshot<Outcome>(runtime::Executor{});
  auto response = std::make_shared<WholeResponse>(std::move(sender), body_limit);
  // Declared before the transfer, so the transfer is dropped (aborted) first.
  core::http::HttpClient client;
  // The handler is moved in, so this coroutine keeps no reference that would hold the sender open
  // after the transfer lets go of it.
  core::http::HttpTransfer transfer = client.start(std::move(request), std::move(response));
  auto outcome = co_await receiver.recv();
  // An empty result means the sender went away without sending. A failure that was sent arrives as
  // a value instead and is returned unchanged below.
  if (!outcome) co_return transfer_failure("the request ended without an answer");
  co_return std::move(*outcome);
}

std::string status_with_reason(long status) {
  struct Reason {
    long status;
    const char* phrase;
  };
  static constexpr Reason kReasons[] = {
      {200, "OK"},
      {201, "Created"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {304, "Not Modified"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {413, "Payload Too Large"},
      {415, "Unsupported Media Type"},
      {422, "Unprocessable Entity"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  for (const auto& reason : kReasons) {
    if (reason.status == status) return std::to_string(status) + " " + reason.phrase;
  }
  // A status missing from the table, such as 599, gives just "599".
  return std::to_string(status);
}

}  // namespace tavolen::app::import
