/*
 * Runs the client over an in-process pipe against a server that the tests script frame by frame.
 * The fixture connects a NotificationStream to one end and a ScriptedServer to the other; requests
 * run as tasks on the runtime while the test body reads their frames, writes replies and then
 * joins them. Reading a request's frame before replying matters throughout, because the client
 * registers the id before it sends, so the frame proves that the reply will find its caller. The
 * last tests start the reader without a notification receiver and check the error texts.
 */
#include "client/core_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "runtime/duplex_pipe.h"
#include "runtime/runtime.h"
#include "runtime/sleep.h"
#include "testing/captured_log.h"
#include "transport/byte_stream.h"
#include "transport/frame_codec.h"

namespace tavolen::client {
namespace {

using runtime::Awaitable;

using namespace std::chrono_literals;
using nlohmann::json;

// The far end of the client's pipe, driven by the test: it reads the
// client's frames as raw JSON and writes whatever bodies the test scripts.
class ScriptedServer {
 public:
  // Works on frames and not on a Connection, so tests can compare the client's JSON to the letter
  // and send any body they like.
  explicit ScriptedServer(runtime::DuplexStream end) {
    auto [read_half, write_half] = std::move(end).split();
    reader_ =
        std::make_unique<transport::FrameReader>(transport::pipe_reader(std::move(read_half)));
    writer_ = std::move(write_half);
  }

  // The body of the next frame from the client, as text.
  Awaitable<std::string> next_frame() {
    auto frame = co_await reader_->read_frame();
    // A failed read and a clean end both give this marker, so a comparison with the expected JSON
    // fails with a readable text.
    co_return frame ? frame->value_or("<no frame>") : std::string("<no frame>");
  }

  Awaitable<bool> send(std::string body) {
    // The encoded frame is a local of the coroutine and so stays alive until the whole write is
    // done.
    auto frame = transport::encode_frame(body);
    co_return co_await writer_.write_all(frame);
  }

  // Closes the connection from the server's side.
  void close() {
    // Dropping both halves is what the client's reader sees as the end of the connection.
    // next_frame must not be called afterwards, since there is no reader left.
    reader_.reset();
    writer_ = runtime::WriteHalf();
  }

 private:
  std::unique_ptr<transport::FrameReader> reader_;
  runtime::WriteHalf writer_;
};

class CoreClientAgainstScriptedServer : public ::testing::Test {
 protected:
  CoreClientAgainstScriptedServer() {
    auto [ours, theirs] = runtime::duplex_pipe(runtime_.executor(), 65'536);
    auto [read_half, write_half] = std::move(ours).split();
    transport::Connection connection(runtime_.executor(),
                                     transport::pipe_reader(std::move(read_half)),
                                     transport::pipe_writer(std::move(write_half)));
    stream_ = std::make_unique<NotificationStream>(
        CoreClient::connect(runtime_.executor(), std::move(connection)));
    server_ = std::make_unique<ScriptedServer>(std::move(theirs));
  }

  // Refers into the stream, so it must not be called once a test has reset `stream_`.
  const CoreClient& client() { return stream_->client(); }

  runtime::Task<std::expected<json, ClientError>> start_request(std::string method, json params) {
    // The lambda captures nothing and takes everything as parameters, which the coroutine keeps
    // for itself. The task thus holds its own client copy and can outlive both the lambda and the
    // stream.
    auto call = [](CoreClient client, std::string method,
                   json params) -> Awaitable<std::expected<json, ClientError>> {
      co_return co_await client.request(std::move(method), std::move(params));
    };
    return runtime::spawn(runtime_.executor(),
                          call(client(), std::move(method), std::move(params)));
  }

  // An aborted task has no result; it is reported as a test failure and turned into an encode
  // error, so callers still get a value to inspect.
  std::expected<json, ClientError> finish(
      runtime::Task<std::expected<json, ClientError>>& request) {
    auto result = runtime_.block_on(request.join());
    EXPECT_TRUE(result.has_value());
    return result.value_or(std::unexpected(ClientError::encode("request task aborted")));
  }

  std::string next_frame() { return runtime_.block_on(server_->next_frame()); }
  // The assertion sits in a void helper, so when it fails it leaves this helper and not the
  // calling test.
  void reply(std::string body) { ASSERT_TRUE(runtime_.block_on(server_->send(std::move(body)))); }

  // Declared first so that it is destroyed last: the stream and the server below hold tasks and
  // pipe ends that use its executor.
  runtime::Runtime runtime_{4};
  std::unique_ptr<NotificationStream> stream_;
  std::unique_ptr<ScriptedServer> server_;
};

TEST_F(CoreClientAgainstScriptedServer, NumbersRequestsFromOneAndAlwaysWritesParams) {
  auto first = start_request("a", nullptr);
  EXPECT_EQ(next_frame(), R"({"id":1,"method":"a","params":null})");
  // Started only after the first frame was read, because an id is taken when the request's task
  // runs; two tasks started together could take them in either order.
  auto second = start_request("b", json{{"k", 1}});
  EXPECT_EQ(next_frame(), R"({"id":2,"method":"b","params":{"k":1}})");

  // The replies come in the opposite order to the requests, so each must be matched by its id and
  // not by its turn.
  reply(R"({"id":2,"result":{"ok":true}})");
  reply(R"({"id":1,"result":null})");
  EXPECT_EQ(finish(second), json({{"ok", true}}));
  auto null_result = finish(first);
  // A null result is a success that holds JSON null, not a missing answer.
  ASSERT_TRUE(null_result.has_value());
  EXPECT_TRUE(null_result->is_null());
}

TEST_F(CoreClientAgainstScriptedServer, ErrorReplyFailsTheRequestWithTheServersErrorObject) {
  auto request = start_request("m", nullptr);
  next_frame();
  reply(R"({"id":1,"error":{"code":-32601,"message":"Method not found: m","data":{"d":1}}})");
  auto result = finish(request);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ClientError::Kind::Rpc);
  EXPECT_EQ(result.error().to_string(), "rpc error -32601: Method not found: m");
  ASSERT_NE(result.error().rpc_error(), nullptr);
  EXPECT_EQ(result.error().rpc_error()->data, json({{"d", 1}}));
}

TEST_F(CoreClientAgainstScriptedServer, StrayMessagesLeaveTheClientWorking) {
  testing::CapturedLog log;
  auto request = start_request("m", nullptr);
  next_frame();
  // The string "1" and the integer 1 are different ids, so this must not answer the waiting
  // request.
  reply(R"({"id":"1","result":"string id is another id"})");
  reply(R"({"id":"a\"b\\c\nd\u0001","result":"control characters in the id are escaped"})");
  reply(R"({"id":99,"result":"nobody waits"})");
  reply(R"({"id":98,"error":{"code":1,"message":"nobody waits"}})");
  reply(R"({"id":5,"method":"server/asks","params":{}})");
  // Gives the reader time to route the stray messages, so that a wrong match would show as a
  // finished request.
  runtime_.block_on(runtime::sleep_for(10ms));
  EXPECT_FALSE(request.is_finished());

  reply(R"({"id":1,"result":"the answer"})");
  EXPECT_EQ(finish(request), json("the answer"));
  // The reader handles messages in order and the true answer was sent last, so all five lines have
  // been logged by now.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             R"(debug response for unknown id String("1"))",
                             R"(debug response for unknown id String("a\"b\\c\nd\u{1}"))",
                             "debug response for unknown id Integer(99)",
                             "debug error for unknown id Integer(98)",
                             "debug ignoring server request: server/asks",
                         }));
  // Stray messages use up no ids, so the next request gets 2.
  auto later = start_request("n", nullptr);
  EXPECT_EQ(next_frame(), R"({"id":2,"method":"n","params":null})");
  reply(R"({"id":2,"result":2})");
  EXPECT_EQ(finish(later), json(2));
}

TEST_F(CoreClientAgainstScriptedServer, LateReplyToAnAbandonedRequestIsDropped) {
  auto abandoned = start_request("slow", nullptr);
  next_frame();
  abandoned.abort();
  // Waits until the task has really ended, so the reply below comes after its receiver has gone.
  EXPECT_FALSE(runtime_.block_on(abandoned.join()).has_value());
  // The aborted request never removed its slot, so id 1 is still in the pending map. This reply
  // takes the slot out and is sent to nobody, and the reader must carry on to serve id 2.
  reply(R"({"id":1,"result":"too late"})");
  auto next = start_request("next", nullptr);
  next_frame();
  reply(R"({"id":2,"result":"on time"})");
  EXPECT_EQ(finish(next), json("on time"));
}

TEST_F(CoreClientAgainstScriptedServer, DisconnectAnswersWaitingRequestsAndFailsLaterOnes) {
  auto waiting = start_request("m", nullptr);
  next_frame();
  server_->close();
  auto result = finish(waiting);
  ASSERT_FALSE(result.has_value());
  // A request already waiting is answered by the drain, as an Rpc error with code -32603. The
  // later request finds `alive` false and fails with ServerDisconnected without being sent.
  EXPECT_EQ(result.error().kind(), ClientError::Kind::Rpc);
  EXPECT_EQ(result.error().to_string(), "rpc error -32603: server disconnected");
  EXPECT_EQ(runtime_.block_on(stream_->next_notification()), std::nullopt);

  // No race here: the reader clears `alive` before it drains the map, so once the waiting request
  // has failed, a new one is sure to see the end.
  auto after = start_request("later", nullptr);
  auto late = finish(after);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind(), ClientError::Kind::ServerDisconnected);
  EXPECT_EQ(late.error().to_string(), "server disconnected");
}

TEST_F(CoreClientAgainstScriptedServer, DestroyingTheStreamStillAnswersWaitingRequests) {
  auto waiting = start_request("m", nullptr);
  next_frame();
  // Cancels the reader task while it waits for a message, so the code after its loop never runs;
  // the destructor of its EndOfClient answers the request instead.
  stream_.reset();
  auto result = finish(waiting);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "rpc error -32603: server disconnected");
}

TEST_F(CoreClientAgainstScriptedServer, SlowConsumerKeepsTheNewest128NotificationsThenSeesTheEnd) {
  auto marker = start_request("marker", nullptr);
  next_frame();
  for (int i = 0; i < 200; ++i) reply(R"({"method":"n","params":{"i":)" + std::to_string(i) + "}}");
  reply(R"({"id":1,"result":null})");
  EXPECT_EQ(finish(marker), json(nullptr));  // the reader has routed every notification by now

  // Of the 200 notifications, 0 to 71 were pushed out and 72 to 199 remain, which is 128.
  for (int i = 200 - 128; i < 200; ++i) {
    auto notification = runtime_.block_on(stream_->next_notification());
    ASSERT_TRUE(notification.has_value());
    ASSERT_EQ(notification.and_then([](const auto& n) { return n.params; }),
              std::optional<json>(json{{"i", i}}));
  }
  // Closed only after the channel is empty: the end is an event too, and sent earlier it would
  // have pushed out number 72.
  server_->close();
  EXPECT_EQ(runtime_.block_on(stream_->next_notification()), std::nullopt);
  // The first call met the disconnection event, which is sent once; this one gets nullopt because
  // the channel itself has ended.
  EXPECT_EQ(runtime_.block_on(stream_->next_notification()), std::nullopt);
}

TEST(CoreClientWithoutReceiver, NotificationsAreDroppedAndNeverHoldUpReplies) {
  runtime::Runtime runtime(4);
  auto [ours, theirs] = runtime::duplex_pipe(runtime.executor(), 65'536);
  auto [read_half, write_half] = std::move(ours).split();
  transport::Connection connection(runtime.executor(), transport::pipe_reader(std::move(read_half)),
                                   transport::pipe_writer(std::move(write_half)));
  // The only receiver is dropped before the reader starts, so the notifications below have nobody
  // to go to. The test keeps `events` and gives the reader a copy, to be able to subscribe later.
  auto [events, first_receiver] =
      runtime::broadcast<ClientEvent>(runtime.executor(), kNotificationCapacity);
  { auto dropped = std::move(first_receiver); }
  auto [client, reader] = ClientSocket::spawn(runtime.executor(), std::move(connection), events);
  ScriptedServer server(std::move(theirs));

  auto call = [](CoreClient client) -> Awaitable<std::expected<json, ClientError>> {
    co_return co_await client.request("m", nullptr);
  };
  auto request = runtime::spawn(runtime.executor(), call(client));
  EXPECT_EQ(runtime.block_on(server.next_frame()), R"({"id":1,"method":"m","params":null})");
  // 300 is more than the channel's 128 places, so a send that waited for room would hold up the
  // reader before it reached the reply.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(runtime.block_on(server.send(R"({"method":"lost"})")));
  ASSERT_TRUE(runtime.block_on(server.send(R"({"id":1,"result":"answered"})")));
  auto result = runtime.block_on(request.join());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result, json("answered"));

  // A receiver that appears later sees none of the dropped notifications,
  // only the end of the connection.
  auto late_receiver = events.subscribe();
  // Closed after subscribing, so the end is the first event this receiver can see. The request was
  // answered after all 300 notifications, so none of them is still on its way.
  server.close();
  auto event = runtime.block_on(late_receiver.recv());
  ASSERT_TRUE(event.has_value());
  EXPECT_TRUE(event.has_value() && event->is_disconnected());
  // The end is sent only once, so nothing may follow it.
  EXPECT_EQ(late_receiver.try_recv(), std::nullopt);
}

// Fixes the wording for each kind. The prefix tells a request cut off while waiting, "rpc error
// -32603: server disconnected", from one made after the end, "server disconnected".
TEST(ClientError, Texts) {
  EXPECT_EQ(ClientError::rpc(jsonrpc::JsonRpcErrorObject::make(-32602, "bad")).to_string(),
            "rpc error -32602: bad");
  EXPECT_EQ(ClientError::transport(transport::TransportError::closed()).to_string(),
            "transport: connection closed");
  EXPECT_EQ(ClientError::encode("invalid UTF-8").to_string(), "encode: invalid UTF-8");
  EXPECT_EQ(ClientError::server_disconnected().to_string(), "server disconnected");
}

}  // namespace
}  // namespace tavolen::client
