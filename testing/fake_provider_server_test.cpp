/*
 * Exercises the scripted HTTP server over real loopback sockets with hand-written requests, so
 * that the exact bytes of its answers can be compared. A test queues responses or adds responders,
 * then sends its request through a blocking helper that returns once the connection ends. Tests
 * that must look at the server midway run that helper on a second thread, or hold a socket
 * themselves, and synchronise through the server's wait functions. The server numbers requests
 * from 0, so tests that name an index send one request at a time.
 */
#include "testing/fake_provider_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace tavolen::testing {
namespace {

using namespace std::chrono_literals;

int port_of(const FakeProviderServer& server) {
  return std::stoi(server.base_url().substr(server.base_url().rfind(':') + 1));
}

// Sends raw request bytes and reads until the server closes.
std::string exchange(const FakeProviderServer& server, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Socket addresses hold the port and the IP address in network byte order, hence htons and
  // htonl.
  address.sin_port = htons(static_cast<std::uint16_t>(port_of(server)));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    // A failed connection comes back as text, so it is the caller's check of the response that
    // fails.
    return "connect failed";
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buffer[4096];
  ssize_t n;
  // Zero means the server closed its side and a negative value means an error; both end the loop.
  // The socket has no time-out, so a response that is held open would block here for good.
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
    response.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return response;
}

TEST(FakeProviderServer, RecordsRequestsAndPlaysResponsesInOrder) {
  // Two responses are queued for three requests, so the last request meets an empty queue.
  FakeProviderServer server;
  server.enqueue(ScriptedResponse::with_body(429, R"({"error":{"message":"slow"}})"));
  server.enqueue(ScriptedResponse::event_stream({"data: a\n", "\n"}, 1ms));

  // The body is 9 bytes: 8 for the object and one for the newline, which JSON parsing skips as
  // white space.
  const std::string first = exchange(server,
                                     "POST /v1/messages HTTP/1.1\r\nHost: x\r\nX-Api-Key: "
                                     "k1\r\nContent-Length: 9\r\n\r\n{\"a\": 1}\n");
  const std::string second =
      exchange(server, "GET /v1beta/models?alt=sse HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string third = exchange(server, "GET / HTTP/1.1\r\n\r\n");

  EXPECT_TRUE(first.starts_with("HTTP/1.1 429 Too Many Requests\r\n")) << first;
  // The queued body is 28 bytes: 9 up to the first colon, 11 more up to the second, 6 for the
  // quoted word and 2 closing braces.
  EXPECT_TRUE(first.ends_with(
      "Content-Length: 28\r\nConnection: close\r\n\r\n{\"error\":{\"message\":\"slow\"}}"))
      << first;
  EXPECT_TRUE(second.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"))
      << second;
  // Each chunk is preceded by its size in hexadecimal: "data: a\n" is 8 bytes and the lone newline
  // is 1. The chunk of size 0 ends the body properly.
  EXPECT_TRUE(
      second.ends_with("Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n8\r\ndata: "
                       "a\n\r\n1\r\n\n\r\n0\r\n\r\n"))
      << second;
  EXPECT_TRUE(third.starts_with("HTTP/1.1 500 ")) << third;
  EXPECT_TRUE(third.ends_with("no scripted response")) << third;

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/messages");
  EXPECT_EQ(requests[0].header("x-api-key"), "k1");
  EXPECT_EQ(requests[0].header("X-API-KEY"), "k1");
  EXPECT_EQ(requests[0].header("missing"), std::nullopt);
  EXPECT_EQ(requests[0].json(), nlohmann::json({{"a", 1}}));
  EXPECT_EQ(requests[1].target, "/v1beta/models?alt=sse");
  // The GET had no body to parse, which shows as a discarded value and not as an exception.
  EXPECT_TRUE(requests[1].json().is_discarded());
}

TEST(FakeProviderServer, RespondersAnswerByTheRequestBeforeTheQueue) {
  FakeProviderServer server;
  server.enqueue(ScriptedResponse::with_body(200, "queued"));
  // The first responder that answers wins; one that declines leaves the
  // request to the next, and a request no responder answers takes the queue.
  server.respond_with([](const ReceivedRequest& request) -> std::optional<ScriptedResponse> {
    // value() gives the default for an absent key but throws when the JSON is not an object, so
    // each request in this test carries an object.
    if (request.json().value("agent", "") != "a") return std::nullopt;
    return ScriptedResponse::with_body(200, "for a");
  });
  server.respond_with([](const ReceivedRequest& request) -> std::optional<ScriptedResponse> {
    if (request.target != "/b") return std::nullopt;
    return ScriptedResponse::with_body(200, "for b");
  });
  const auto post = [&](const std::string& target, const std::string& body) {
    // Parenthesised: no lookup among std's names for a std::string argument.
    return (exchange)(server, "POST " + target + " HTTP/1.1\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body);
  };

  // Both responders would take this request, the first for its body and the second for its target;
  // the one added first wins.
  EXPECT_TRUE(post("/b", R"({"agent":"a"})").ends_with("\r\n\r\nfor a"));
  EXPECT_TRUE(post("/b", R"({"agent":"b"})").ends_with("\r\n\r\nfor b"));
  EXPECT_TRUE(post("/a", R"({"agent":"a"})").ends_with("\r\n\r\nfor a"));
  // Neither responder takes this request, so it uses up the one queued response, which the three
  // requests before it left alone. The same request sent again finds the queue empty.
  EXPECT_TRUE(post("/c", R"({"agent":"c"})").ends_with("\r\n\r\nqueued"));
  EXPECT_TRUE(post("/c", R"({"agent":"c"})").ends_with("no scripted response"));
  EXPECT_EQ(server.requests().size(), 5u);
}

TEST(FakeProviderServer, AHeldAnswerWaitsUntilItIsLetGo) {
  FakeProviderServer server;
  std::promise<void> let_go;
  auto response = ScriptedResponse::with_body(200, "late");
  // std::function needs a callable that can be copied. A shared future can be, while a plain
  // std::future can only be moved.
  response.hold = [released = let_go.get_future().share()] { released.wait(); };
  server.enqueue(std::move(response));
  std::string answer;
  // The helper blocks until the answer is complete, so it runs on its own thread while this one
  // watches the server.
  std::thread client([&] { answer = (exchange)(server, "GET / HTTP/1.1\r\n\r\n"); });
  // Waiting for the request first means that the short wait below tests the hold, not a slow
  // connection. The 5 s is only an upper limit, whereas the 50 ms is spent in full whenever the
  // test passes.
  ASSERT_TRUE(server.wait_for_requests(1, 5s));
  EXPECT_FALSE(server.wait_for_chunks(0, 1, 50ms)) << "answered while held";
  let_go.set_value();
  // The client thread writes the answer without a lock, so it must be joined before the answer is
  // read.
  client.join();
  EXPECT_TRUE(answer.ends_with("\r\n\r\nlate")) << answer;
  EXPECT_EQ(server.chunk_times(0).size(), 1u);
}

TEST(FakeProviderServer, AHeldChunkWaitsWhileTheOnesBeforeItAreWritten) {
  FakeProviderServer server;
  std::promise<void> let_go;
  auto response = ScriptedResponse::event_stream({"data: a\n\n", "data: b\n\n"});
  // Only the second chunk is held, so the first can go out while the stream stays unfinished.
  response.chunks[1].hold = [released = let_go.get_future().share()] { released.wait(); };
  server.enqueue(std::move(response));
  std::string answer;
  std::thread client([&] { answer = (exchange)(server, "GET / HTTP/1.1\r\n\r\n"); });
  ASSERT_TRUE(server.wait_for_chunks(0, 1, 5s)) << "the chunk before the held one was not written";
  EXPECT_FALSE(server.wait_for_chunks(0, 2, 50ms)) << "the held chunk was written";
  let_go.set_value();
  client.join();
  // The CRLF after the first event closes its chunk, and 9 is the size of the second: 7 characters
  // and two newlines.
  EXPECT_TRUE(answer.ends_with("data: a\n\n\r\n9\r\ndata: b\n\n\r\n0\r\n\r\n")) << answer;
}

TEST(FakeProviderServer, NoticesAClientThatLeavesAHeldStream) {
  FakeProviderServer server;
  auto response = ScriptedResponse::event_stream({"data: x\n\n"});
  response.ending = ScriptedResponse::Ending::HoldOpen;
  server.enqueue(std::move(response));

  // The exchange helper would wait for the server to close, which a held stream does not do, so
  // this test keeps the socket and decides when to leave.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port_of(server)));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  ASSERT_TRUE(server.wait_for_requests(1, 5s));
  // Checked before the close, so that the later success can only come from the client leaving.
  EXPECT_FALSE(server.wait_for_client_disconnect(0, 50ms)) << "still connected";

  ::close(fd);
  // The server may need a moment to notice the close, so this waits instead of checking once.
  EXPECT_TRUE(server.wait_for_client_disconnect(0, 5s));
}

TEST(SplitHelpers, CutTextWhereAsked) {
  // Offsets 1 and 4 cut the six letters into the ranges 0 to 1, 1 to 4 and 4 to 6: two offsets
  // make three pieces.
  EXPECT_EQ(split_at("abcdef", {1, 4}), (std::vector<std::string>{"a", "bcd", "ef"}));
  EXPECT_EQ(split_every("abcdefg", 3), (std::vector<std::string>{"abc", "def", "g"}));
  EXPECT_EQ(sse_event("ping", {{"type", "ping"}}), "event: ping\ndata: {\"type\":\"ping\"}\n\n");
}

}  // namespace
}  // namespace tavolen::testing
