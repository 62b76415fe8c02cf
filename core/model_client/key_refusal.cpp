#include "core/model_client/key_refusal.h"

#include <memory>
#include <utility>

#include "base/utf8.h"
#include "core/http/http_client.h"
#include "runtime/oneshot.h"

namespace tavolen::core::model_client {
namespace {

bool is_refusal(long status) { return status == 401 || status == 403; }

// Reads the status and, for a refusal, the body, on the transfer's thread;
// hands the verdict over once. Dropped unsent (a stopped transfer) it reads
// as inconclusive.
class KeyCheckResponse : public http::ResponseHandler {
 public:
  KeyCheckResponse(runtime::OneshotSender<std::optional<std::string>> verdict,
                   std::function<std::string(std::string_view)> refusal_message)
      : verdict_(std::move(verdict)), refusal_message_(std::move(refusal_message)) {}

  bool on_status(long status) override {
    if (is_refusal(status)) return true;  // the body says why
    verdict_.send(std::nullopt);
    return false;
  }

  bool on_body(std::string_view bytes) override {
    body_.append(bytes);
    return true;
  }

  void on_end(long status, std::optional<std::string> failure) override {
    if (!is_refusal(status)) {
      verdict_.send(std::nullopt);
      return;
    }
    // A body that could not be read whole counts as empty.
    const std::string body = failure ? std::string() : base::to_lossy_utf8(body_);
    verdict_.send(refusal_message_(body));
  }

  bool abandoned() const override { return verdict_.is_closed(); }

 private:
  runtime::OneshotSender<std::optional<std::string>> verdict_;
  std::function<std::string(std::string_view)> refusal_message_;
  std::string body_;
};

}  // namespace

runtime::Awaitable<std::optional<std::string>> key_refusal(PreparedKeyCheck check) {
  auto [sender, receiver] = runtime::oneshot<std::optional<std::string>>(runtime::Executor{});
  auto response =
      std::make_shared<KeyCheckResponse>(std::move(sender), std::move(check.refusal_message));
  // Declared before the transfer, so the transfer is dropped (aborted) first.
  http::HttpClient client;
  http::HttpTransfer transfer = client.start(std::move(check.http), std::move(response));
  auto verdict = co_await receiver.recv();
  co_return verdict.value_or(std::nullopt);
}

}  // namespace tavolen::core::model_client
