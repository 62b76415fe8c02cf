#include "core/http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "testing/fake_provider_server.h"

namespace tavolen::core::http {
namespace {

using namespace std::chrono_literals;
using tavolen::testing::FakeProviderServer;
using tavolen::testing::ScriptedResponse;

// Records what a transfer tells; `ended` is kept once on_end is heard.
class Recorder : public ResponseHandler {
 public:
  struct End {
    long status;
    std::optional<std::string> failure;
    std::string body;
  };

  bool on_status(long status) override {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    return true;
  }
  bool on_body(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    body_ += bytes;
    if (!first_bytes_set_) {
      first_bytes_set_ = true;
      first_bytes_.set_value();
    }
    return true;
  }
  void on_end(long status, std::optional<std::string> failure) override {
    std::lock_guard lock(mutex_);
    ended_.set_value(End{status, std::move(failure), body_});
  }

  std::future<End> ended() { return ended_.get_future(); }
  std::future<void> first_bytes() { return first_bytes_.get_future(); }
  std::vector<long> statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<long> statuses_;
  std::string body_;
  bool first_bytes_set_ = false;
  std::promise<void> first_bytes_;
  std::promise<End> ended_;
};

HttpRequest get(const std::string& url) { return HttpRequest{"GET", url, {}, {}}; }

TEST(HttpClient, DeliversTheStatusThenTheBodyThenTheEnd) {
  FakeProviderServer server;
  server.enqueue(ScriptedResponse::with_body(201, R"({"ok":true})"));
  server.enqueue(ScriptedResponse::with_body(429, "slow down", "text/plain"));
  HttpClient client;
  for (const auto& [status, body] : {std::pair{201L, R"({"ok":true})"}, {429L, "slow down"}}) {
    auto recorder = std::make_shared<Recorder>();
    auto ended = recorder->ended();
    HttpTransfer transfer = client.start(
        HttpRequest{"POST", server.base_url() + "/v1/x", {{"x-key", "k"}}, "{}"}, recorder);
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    const Recorder::End end = ended.get();
    EXPECT_EQ(end.status, status);
    EXPECT_EQ(end.failure, std::nullopt);
    EXPECT_EQ(end.body, body);
    EXPECT_EQ(recorder->statuses(), std::vector<long>{status});
  }
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].method, "POST");
  EXPECT_EQ(server.requests()[0].target, "/v1/x");
  EXPECT_EQ(server.requests()[0].header("x-key"), "k");
  EXPECT_EQ(server.requests()[0].body, "{}");
}

TEST(HttpClient, ATransferNeverWaitsBehindAnotherThatIsStillOpen) {
  FakeProviderServer server;
  ScriptedResponse held = ScriptedResponse::event_stream({"data: 1\n\n"});
  held.ending = ScriptedResponse::Ending::HoldOpen;
  server.enqueue(held);
  server.enqueue(ScriptedResponse::with_body(200, "second"));
  HttpClient client;

  auto first = std::make_shared<Recorder>();
  auto first_bytes = first->first_bytes();
  auto first_end = first->ended();
  HttpTransfer held_transfer = client.start(get(server.base_url() + "/held"), first);
  ASSERT_EQ(first_bytes.wait_for(10s), std::future_status::ready);

  auto second = std::make_shared<Recorder>();
  auto second_end = second->ended();
  HttpTransfer quick = client.start(get(server.base_url() + "/quick"), second);
  ASSERT_EQ(second_end.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(second_end.get().body, "second");
  EXPECT_EQ(first_end.wait_for(0s), std::future_status::timeout) << "the held one is still open";
}

TEST(HttpClient, DroppingTheHandleAbortsTheTransferAndDropsItsResult) {
  FakeProviderServer server;
  ScriptedResponse held = ScriptedResponse::event_stream({"data: 1\n\n"});
  held.ending = ScriptedResponse::Ending::HoldOpen;
  server.enqueue(held);
  auto recorder = std::make_shared<Recorder>();
  auto first_bytes = recorder->first_bytes();
  auto ended = recorder->ended();
  {
    HttpClient client;
    {
      HttpTransfer transfer = client.start(get(server.base_url() + "/held"), recorder);
      ASSERT_EQ(first_bytes.wait_for(10s), std::future_status::ready);
    }
    EXPECT_TRUE(server.wait_for_client_disconnect(0, 10s));
  }  // the client has joined every transfer thread here
  EXPECT_EQ(ended.wait_for(0s), std::future_status::timeout) << "a canceled result is dropped";
}

TEST(HttpClient, DroppingTheClientAbortsWhatIsStillInFlight) {
  FakeProviderServer server;
  ScriptedResponse held = ScriptedResponse::event_stream({"data: 1\n\n"});
  held.ending = ScriptedResponse::Ending::HoldOpen;
  server.enqueue(held);
  auto recorder = std::make_shared<Recorder>();
  auto first_bytes = recorder->first_bytes();
  HttpTransfer transfer;
  {
    HttpClient client;
    transfer = client.start(get(server.base_url() + "/held"), recorder);
    ASSERT_EQ(first_bytes.wait_for(10s), std::future_status::ready);
  }
  EXPECT_TRUE(server.wait_for_client_disconnect(0, 10s));
}

TEST(HttpClient, RefusesAHeaderThatCouldBreakItsLineWithoutSendingIt) {
  FakeProviderServer server;
  HttpClient client;
  const struct {
    std::pair<std::string, std::string> header;
    const char* failure;
  } cases[] = {
      {{"x-api-key", "sk\r\nx-evil: 1"}, "invalid HTTP header value for x-api-key"},
      {{"x-api-key", std::string("sk\0x", 4)}, "invalid HTTP header value for x-api-key"},
      {{"bad name", "v"}, "invalid HTTP header name"},
      {{"", "v"}, "invalid HTTP header name"},
  };
  for (const auto& c : cases) {
    auto recorder = std::make_shared<Recorder>();
    auto ended = recorder->ended();
    HttpTransfer transfer =
        client.start(HttpRequest{"POST", server.base_url(), {c.header}, "{}"}, recorder);
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(ended.get().failure, c.failure);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, AConnectionFailureEndsWithTheHttpLayersText) {
  HttpClient client;
  auto recorder = std::make_shared<Recorder>();
  auto ended = recorder->ended();
  // Port 1 on the loopback address: nothing listens there.
  HttpTransfer transfer = client.start(get("http://127.0.0.1:1/"), recorder);
  ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
  const Recorder::End end = ended.get();
  EXPECT_EQ(end.status, 0);
  ASSERT_TRUE(end.failure.has_value());
  EXPECT_FALSE(end.failure->empty());
}

}  // namespace
}  // namespace tavolen::core::http
