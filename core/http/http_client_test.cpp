/*
 * Runs the client against a scripted local server, or a bare socket, and checks what a handler
 * hears and what the server sees. A recorder turns the transfer thread's calls into futures, so
 * each test starts a transfer, waits with a time limit and then compares status, failure and body.
 * Responses are queued on the server before the request that is to get them. The cases cover
 * normal delivery, thread reuse, cancelling through the handle or the client, refused headers and
 * the idle, total and connect bounds.
 */
#include "core/http/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "testing/fake_provider_server.h"

namespace tavolen::core::http {
namespace {

using namespace std::chrono_literals;
using tavolen::testing::FakeProviderServer;
using tavolen::testing::ScriptedResponse;

// Records what a transfer tells; `ended` is kept once on_end is heard.
class Recorder : public ResponseHandler {
 public:
  // What on_end passed, with the body as it stood at that moment.
  struct End {
    long status;
    std::optional<std::string> failure;
    std::string body;
  };

  bool on_status(long status) override {
    std::lock_guard lock(mutex_);
    // Each call adds an entry, so a status reported twice shows up as two.
    statuses_.push_back(status);
    return true;
  }
  bool on_body(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    body_ += bytes;
    // A promise takes its value once and throws on a second set_value, while on_body may be called
    // many times.
    if (!first_bytes_set_) {
      first_bytes_set_ = true;
      first_bytes_.set_value();
    }
    return true;
  }
  void on_end(long status, std::optional<std::string> failure) override {
    std::lock_guard lock(mutex_);
    // A second on_end would throw here, since the promise already has its value.
    ended_.set_value(End{status, std::move(failure), body_});
  }

  // Call at most once per recorder, because a promise gives out its future a single time; the same
  // holds for first_bytes().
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

HttpRequest get(const std::string& url) {
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  return request;
}

// Leaves the method at the request's default, which the first test expects to reach the server as
// POST.
HttpRequest post(const std::string& url, std::pair<std::string, std::string> header) {
  HttpRequest request;
  request.url = url;
  request.headers = {std::move(header)};
  request.body = "{}";
  return request;
}

TEST(HttpClient, DeliversTheStatusThenTheBodyThenTheEnd) {
  FakeProviderServer server;
  server.enqueue(ScriptedResponse::with_body(201, R"({"ok":true})"));
  server.enqueue(ScriptedResponse::with_body(429, "slow down", "text/plain"));
  HttpClient client;
  // The 429 must end without a failure just like the 201: an error status is still a whole
  // response, and failure is kept for transfers that broke.
  for (const auto& [status, body] : {std::pair{201L, R"({"ok":true})"}, {429L, "slow down"}}) {
    auto recorder = std::make_shared<Recorder>();
    auto ended = recorder->ended();
    HttpTransfer transfer =
        client.start(post(server.base_url() + "/v1/x", {"x-key", "k"}), recorder);
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    const Recorder::End end = ended.get();
    EXPECT_EQ(end.status, status);
    EXPECT_EQ(end.failure, std::nullopt);
    EXPECT_EQ(end.body, body);
    // One entry means the status was reported exactly once.
    EXPECT_EQ(recorder->statuses(), std::vector<long>{status});
  }
  // Stops the test here if a request is missing, since the lines below index the list.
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
  // Waiting for the first bytes makes sure the held response went to the first request before the
  // second one asks.
  ASSERT_EQ(first_bytes.wait_for(10s), std::future_status::ready);

  auto second = std::make_shared<Recorder>();
  auto second_end = second->ended();
  HttpTransfer quick = client.start(get(server.base_url() + "/quick"), second);
  ASSERT_EQ(second_end.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(second_end.get().body, "second");
  // A wait of 0 s only looks: timeout means that on_end has not been heard.
  EXPECT_EQ(first_end.wait_for(0s), std::future_status::timeout) << "the held one is still open";
}

// Transfers one after another run on one thread: it stays once its transfer
// ended and takes the next.
TEST(HttpClient, ATransferTakesTheThreadOfOneThatEnded) {
  FakeProviderServer server;
  HttpClient client;
  for (int i = 0; i < 4; ++i) {
    const std::string body = "answer " + std::to_string(i);
    server.enqueue(ScriptedResponse::with_body(200, body));
    auto recorder = std::make_shared<Recorder>();
    auto ended = recorder->ended();
    HttpTransfer transfer = client.start(get(server.base_url() + "/x"), recorder);
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(ended.get().body, body);
    // The thread waits for the next transfer once it has left this one.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // on_end is heard while the thread is still inside the transfer. Starting the next one at once
    // could find no idle thread and start a second, which would break the final count of 1.
    while (client.threads_idle() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_EQ(client.threads_idle(), 1u);
  }
  EXPECT_EQ(client.threads_started(), 1u);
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
      // The server must have begun to answer, so the drop below hits a transfer that is really
      // open.
      ASSERT_EQ(first_bytes.wait_for(10s), std::future_status::ready);
    }
    // Checked while the client still lives, so it is the dropped handle that closed the connection
    // and not the client's destructor.
    EXPECT_TRUE(server.wait_for_client_disconnect(0, 10s));
  }  // the client has joined every transfer thread here
  // With the threads joined no late on_end can come, so a single look is enough.
  EXPECT_EQ(ended.wait_for(0s), std::future_status::timeout) << "a canceled result is dropped";
}

TEST(HttpClient, DroppingTheClientAbortsWhatIsStillInFlight) {
  FakeProviderServer server;
  ScriptedResponse held = ScriptedResponse::event_stream({"data: 1\n\n"});
  held.ending = ScriptedResponse::Ending::HoldOpen;
  server.enqueue(held);
  auto recorder = std::make_shared<Recorder>();
  auto first_bytes = recorder->first_bytes();
  // Declared outside the client's scope so that it outlives the client; the abort must then come
  // from the client's destructor. Dropping this handle afterwards only sets a flag on a transfer
  // that is over.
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
  // The first value would add a line of its own to the request. The second gives its length, 4,
  // because a string built from the bare literal would stop at the zero byte and hold just sk.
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
    HttpTransfer transfer = client.start(post(server.base_url(), c.header), recorder);
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(ended.get().failure, c.failure);
  }
  // on_end came from the check at the top of run(), before any connection was made.
  EXPECT_TRUE(server.requests().empty());
}

// A server that falls silent, before its status line, after its headers or
// in the middle of its body, ends the transfer once the idle bound has run
// out, with the status known by then.
TEST(HttpClient, ASilentServerEndsTheTransferOnceTheIdleBoundRunsOut) {
  ScriptedResponse head_only = ScriptedResponse::event_stream({});
  head_only.ending = ScriptedResponse::Ending::HoldOpen;
  ScriptedResponse mid_body = ScriptedResponse::event_stream({"data: 1\n\n"});
  mid_body.ending = ScriptedResponse::Ending::HoldOpen;
  // The expected status shows how far the answer got: 0 before any headers, 200 once they are in.
  const struct {
    const char* name;
    ScriptedResponse response;
    long status;
    const char* body;
  } cases[] = {
      {"no answer at all", ScriptedResponse::silence(), 0, ""},
      {"headers, then nothing", head_only, 200, ""},
      {"part of the body, then nothing", mid_body, 200, "data: 1\n\n"},
  };
  // Each case has its own server, so its one connection is number 0 in the disconnect check.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProviderServer server;
    server.enqueue(c.response);
    HttpClient client;
    auto recorder = std::make_shared<Recorder>();
    auto ended = recorder->ended();
    HttpRequest request = get(server.base_url() + "/quiet");
    // Long enough for a busy machine's server to send what it sends first.
    request.limits.idle = 1500ms;
    HttpTransfer transfer = client.start(std::move(request), recorder);
    ASSERT_EQ(ended.wait_for(30s), std::future_status::ready);
    const Recorder::End end = ended.get();
    EXPECT_EQ(end.status, c.status);
    // 1500 ms is not a whole number of seconds, so the text keeps milliseconds.
    EXPECT_EQ(end.failure, "no data from the server for 1500 ms");
    EXPECT_EQ(end.body, c.body);
    EXPECT_TRUE(server.wait_for_client_disconnect(0, 10s));
  }
}

// Bytes that keep coming hold the idle bound off; the bound on the whole
// transfer still ends it.
TEST(HttpClient, TheTotalBoundEndsABodyThatKeepsTrickling) {
  FakeProviderServer server;
  // 400 chunks at 20 ms apart take 8 s, so the 2 s bound cuts the body after roughly a quarter of
  // it.
  std::vector<std::string> chunks(400, "data: x\n\n");
  server.enqueue(ScriptedResponse::event_stream(chunks, 20ms));
  HttpClient client;
  auto recorder = std::make_shared<Recorder>();
  auto ended = recorder->ended();
  HttpRequest request = get(server.base_url() + "/trickle");
  // The first chunk comes well within the whole bound even on a busy
  // machine; the trickle (8 s in all) does not.
  request.limits.idle = 6s;
  request.limits.total = 2s;
  HttpTransfer transfer = client.start(std::move(request), recorder);
  ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
  const Recorder::End end = ended.get();
  // The headers came long before the bound ran out, so the status is known although the transfer
  // failed.
  EXPECT_EQ(end.status, 200);
  // FAIL leaves the test, so the failure text is read below only when there is one.
  if (!end.failure) FAIL() << "the transfer ended without a failure";
  EXPECT_NE(end.failure->find("timed out"), std::string::npos) << *end.failure;
  EXPECT_FALSE(end.body.empty());
}

// A listener whose queue of unaccepted connections is full lets no further
// connection complete: the connect bound ends the attempt.
TEST(HttpClient, TheConnectBoundEndsAConnectionThatIsNeverMade) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, which lets the system pick a free one; getsockname then reads it
  // back for the URL.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // Fill the queue: these connections are never accepted.
  std::vector<int> queued;
  // With a backlog of 0 Linux still queues one connection, so a single attempt would just fill the
  // queue and the second makes sure of it.
  for (int i = 0; i < 2; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Non-blocking: the attempt stays in progress, so its result says nothing yet.
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    queued.push_back(fd);
  }
  HttpClient client;
  auto recorder = std::make_shared<Recorder>();
  auto ended = recorder->ended();
  HttpRequest request = get("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
  request.limits.connect = 200ms;
  HttpTransfer transfer = client.start(std::move(request), recorder);
  ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
  const Recorder::End end = ended.get();
  // No connection means no response, so the status stays 0.
  EXPECT_EQ(end.status, 0);
  if (!end.failure) FAIL() << "the transfer ended without a failure";
  // libcurl words it "Timeout was reached" or "Connection timeout after 200 ms",
  // depending on whether the connect phase or the transfer noticed it first.
  std::string failure = *end.failure;
  // Lower case lets one search match both "Timeout was reached" and "Connection timeout after 200
  // ms".
  std::transform(failure.begin(), failure.end(), failure.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_NE(failure.find("timeout"), std::string::npos) << *end.failure;
  // Kept open until the transfer has ended, so that the queue stays full throughout the attempt.
  for (int fd : queued) ::close(fd);
  ::close(listener);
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
  if (!end.failure) FAIL() << "the transfer ended without a failure";
  // Only the presence of a text is checked, as its wording is curl's own.
  EXPECT_FALSE(end.failure->empty());
}

}  // namespace
}  // namespace tavolen::core::http
