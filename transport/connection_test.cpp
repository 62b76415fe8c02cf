/*
 * Exercises a Connection over in-memory pipes, with its reader and writer tasks running on a real
 * runtime. Some tests script or read raw bytes on the far end, others put a second Connection
 * there, and one runs write_loop directly against a recording writer. The test body steps through
 * its awaits with block_on while the tasks work in the background, so checks on the log come after
 * a message, a nullopt or a failed send that shows the line was already written. The final test
 * pins the error texts.
 */
#include "transport/connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/log.h"
#include "runtime/duplex_pipe.h"
#include "runtime/runtime.h"
#include "runtime/sleep.h"
#include "testing/captured_log.h"

namespace tavolen::transport {
namespace {

using jsonrpc::JsonRpcMessage;

using runtime::Awaitable;

using namespace std::chrono_literals;
using jsonrpc::JsonRpcNotification;
using jsonrpc::JsonRpcRequest;

// Null params become absent ones, so notification("n") is framed as {"method":"n"} with no params
// key.
JsonRpcMessage notification(std::string method, nlohmann::json params = nullptr) {
  return JsonRpcNotification{std::move(method),
                             params.is_null() ? std::nullopt : std::optional(params)};
}

// A connection on one end of a pipe; the test writes or reads raw bytes on
// the other end.
class ConnectionOverPipe : public ::testing::Test {
 protected:
  // Larger than each raw script written here, so those writes need no reader to make room, but
  // smaller than the 100'000-byte texts, which have to cross in pieces.
  static constexpr std::size_t kPipeBytes = 65'536;

  Connection connect(runtime::DuplexStream end) {
    auto [read_half, write_half] = std::move(end).split();
    return Connection(runtime_.executor(), pipe_reader(std::move(read_half)),
                      pipe_writer(std::move(write_half)));
  }

  // As a fixture member it outlives the connections local to a test body, whose destructors abort
  // tasks spawned on its executor.
  runtime::Runtime runtime_{4};
};

TEST_F(ConnectionOverPipe, UndecodableBodiesAreDroppedWithAWarningAndReadingGoesOn) {
  testing::CapturedLog log;
  auto [ours, theirs] = runtime::duplex_pipe(runtime_.executor(), kPipeBytes);
  auto connection = connect(std::move(ours));
  // All four frames are well formed and only the first three bodies fail to decode. The reader
  // knows where each frame ends, so it can drop a body and go on to the next header.
  std::string script = encode_frame("{}") + encode_frame("") + encode_frame("[1,\"m\",{},0]") +
                       encode_frame(R"({"method":"next"})");
  ASSERT_TRUE(runtime_.block_on(theirs.write_all(script)));

  auto message = runtime_.block_on(connection.recv());
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(std::get<JsonRpcNotification>(*message).method, "next");
  // The reader logs each drop before it reads on, so the three warnings precede the arrival of
  // "next". The far end is still open, which rules out a fourth line about EOF.
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines)
    EXPECT_EQ(line.rfind("warning dropping undecodable frame: ", 0), 0u) << line;
}

TEST_F(ConnectionOverPipe, AfterThePeerClosesRecvGivesWhatWasQueuedThenNothing) {
  testing::CapturedLog log;
  auto [ours, theirs] = runtime::duplex_pipe(runtime_.executor(), kPipeBytes);
  auto connection = connect(std::move(ours));
  std::string script;
  for (int i = 0; i < 3; ++i) script += encode_frame(R"({"method":"m)" + std::to_string(i) + "\"}");
  ASSERT_TRUE(runtime_.block_on(theirs.write_all(script)));
  { auto gone = std::move(theirs); }

  for (int i = 0; i < 3; ++i) {
    auto message = runtime_.block_on(connection.recv());
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(std::get<JsonRpcNotification>(*message).method, "m" + std::to_string(i));
  }
  // The inbound queue ends only when read_loop returns and its sender goes with it. The EOF line
  // is logged before that, so the check below does not race with the reader.
  EXPECT_EQ(runtime_.block_on(connection.recv()), std::nullopt);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"debug peer closed connection (clean EOF)"});
}

TEST_F(ConnectionOverPipe, FramingErrorEndsTheInboundMessagesWithAWarning) {
  testing::CapturedLog log;
  auto [ours, theirs] = runtime::duplex_pipe(runtime_.executor(), kPipeBytes);
  auto connection = connect(std::move(ours));
  // The second header's value is not a decimal number, so the length of its body is unknown and
  // the reader has to stop, unlike after a body it cannot decode. The far end stays open, so the
  // nullopt below comes from this error and not from EOF.
  std::string script = encode_frame(R"({"method":"first"})") + "Content-Length: x\r\n\r\n";
  ASSERT_TRUE(runtime_.block_on(theirs.write_all(script)));
  ASSERT_TRUE(runtime_.block_on(connection.recv()).has_value());
  EXPECT_EQ(runtime_.block_on(connection.recv()), std::nullopt);
  EXPECT_EQ(
      log.lines(),
      std::vector<std::string>{
          "warning framing error, closing connection: malformed frame: invalid Content-Length: x"});
}

TEST_F(ConnectionOverPipe, WritesExactlyOneCanonicalFramePerMessage) {
  auto [ours, theirs] = runtime::duplex_pipe(runtime_.executor(), kPipeBytes);
  auto connection = connect(std::move(ours));
  ASSERT_TRUE(
      runtime_.block_on(connection.send(JsonRpcRequest{3, "m", std::nullopt, {}})).has_value());
  ASSERT_TRUE(runtime_.block_on(connection.send(notification("n"))).has_value());
  std::string expected =
      encode_frame(R"({"id":3,"method":"m"})") + encode_frame(R"({"method":"n"})");
  // A send succeeds once the message is queued, so the bytes may arrive later and in one read or
  // several. They are gathered until the expected size is reached; a count of 0 would mean the end
  // of the stream and must fail here, or the loop would never finish.
  std::string seen;
  std::vector<char> buffer(4096);
  while (seen.size() < expected.size()) {
    auto count = runtime_.block_on(theirs.read_some(buffer));
    ASSERT_GT(count, 0u);
    seen.append(buffer.data(), count);
  }
  EXPECT_EQ(seen, expected);
}

TEST_F(ConnectionOverPipe, LargeMessagesFromManySendersCrossASmallerPipeWhole) {
  auto [left, right] = runtime::duplex_pipe(runtime_.executor(), kPipeBytes);
  auto sending = connect(std::move(left));
  auto receiving = connect(std::move(right));
  const std::string big(100'000, 'b');

  std::vector<runtime::Task<bool>> senders;
  for (int s = 0; s < 4; ++s) {
    // Everything the coroutine needs is a parameter, copied or moved into its frame. The lambda
    // object dies at the end of each iteration while the spawned task is still running, so
    // captures would dangle.
    auto send_some = [](ConnectionSender out, int s, std::string text) -> Awaitable<bool> {
      for (int i = 0; i < 5; ++i) {
        auto message = notification("s" + std::to_string(s), {{"i", i}, {"text", text}});
        auto sent = co_await out.send(std::move(message));
        if (!sent) co_return false;
      }
      co_return true;
    };
    senders.push_back(runtime::spawn(runtime_.executor(), send_some(sending.sender(), s, big)));
  }
  // The next "i" expected from each sender. The four senders may interleave in any way, but each
  // one's messages must stay in order: after "s2" has delivered 0 and 1, next[2] is 2. The loop
  // takes 4 senders times 5 messages, 20 in all.
  std::vector<int> next(4, 0);
  for (int n = 0; n < 20; ++n) {
    auto message = runtime_.block_on(receiving.recv());
    ASSERT_TRUE(message.has_value());
    const auto& note = std::get<JsonRpcNotification>(*message);
    int s = note.method[1] - '0';
    EXPECT_EQ((*note.params)["i"], next[s]++);
    EXPECT_EQ((*note.params)["text"], big);
  }
  for (auto& task : senders) EXPECT_EQ(runtime_.block_on(task.join()), true);
}

TEST_F(ConnectionOverPipe, SlowConsumerLosesNothing) {
  // A frame here is at least 53 bytes, so the pipe holds at most 19 whole ones, and each of the
  // two queues in the path holds 128 messages: well short of the 1000 sent.
  auto [left, right] = runtime::duplex_pipe(runtime_.executor(), 1024);
  auto sending = connect(std::move(left));
  auto receiving = connect(std::move(right));
  auto produce = [](ConnectionSender out) -> Awaitable<bool> {
    for (int i = 0; i < 1000; ++i) {
      auto message = notification("n", {{"i", i}});
      auto sent = co_await out.send(std::move(message));
      if (!sent) co_return false;
    }
    co_return true;
  };
  auto producer = runtime::spawn(runtime_.executor(), produce(sending.sender()));
  runtime_.block_on(runtime::sleep_for(20ms));
  EXPECT_FALSE(producer.is_finished());  // held back by the full queues and pipe
  for (int i = 0; i < 1000; ++i) {
    auto message = runtime_.block_on(receiving.recv());
    ASSERT_TRUE(message.has_value());
    // With a single producer the arrival order is the sending order, so a lost, repeated or
    // swapped message shows up as the first wrong number.
    ASSERT_EQ((*std::get<JsonRpcNotification>(*message).params)["i"], i);
  }
  EXPECT_EQ(runtime_.block_on(producer.join()), true);
}

TEST_F(ConnectionOverPipe, DroppingTheConnectionEndsThePeersStream) {
  auto [left, right] = runtime::duplex_pipe(runtime_.executor(), kPipeBytes);
  auto peer = connect(std::move(right));
  { auto dropped = connect(std::move(left)); }
  // The destructor aborts both tasks, and the pipe halves go away with the coroutine frames that
  // own them. The peer's reader then sees the end of the stream, which ends its inbound queue.
  EXPECT_EQ(runtime_.block_on(peer.recv()), std::nullopt);
}

Awaitable<std::expected<void, base::IoError>> fail_to_write() {
  co_return std::unexpected(base::IoError::from(std::make_error_code(std::errc::broken_pipe)));
}

// A writable stream whose every write fails.
class FailingWriter final : public ByteWriter {
 public:
  Awaitable<std::expected<void, base::IoError>> write_all(std::span<const char>) override {
    return fail_to_write();
  }
  // The interface demands it, but write_loop returns on the failed write before it would flush.
  Awaitable<std::expected<void, base::IoError>> flush() override {
    return detail::nothing_to_flush();
  }
};

TEST_F(ConnectionOverPipe, AfterAWriteFailureSendFailsWithConnectionClosed) {
  testing::CapturedLog log;
  auto [ours, theirs] = runtime::duplex_pipe(runtime_.executor(), kPipeBytes);
  auto [read_half, write_half] = std::move(ours).split();
  Connection connection(runtime_.executor(), pipe_reader(std::move(read_half)),
                        std::make_unique<FailingWriter>());
  std::optional<TransportError> failure;
  // The first send can succeed, since it only queues the message and the write fails later in the
  // writer task. The loop retries, with a pause that lets that task run, until its receiver is
  // gone; the bound of 1000 keeps a writer that never stops from hanging the test.
  for (int attempt = 0; attempt < 1000 && !failure; ++attempt) {
    auto sent = runtime_.block_on(connection.send(notification("n")));
    if (!sent)
      failure = sent.error();
    else
      runtime_.block_on(runtime::sleep_for(1ms));
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->to_string(), "connection closed");
  ASSERT_FALSE(log.lines().empty());
  // The writer logs before it returns, so the line exists by the time a send fails. The reader
  // adds nothing ahead of it, because the far end is still open.
  EXPECT_EQ(log.lines().front(),
            "warning write failed, closing connection: Broken pipe (os error 32)");
}

// Each flush as the writer is told of it: frames carried, replies among them.
using FlushCount = std::pair<std::size_t, std::size_t>;

// Records each write and how many frames each flush was said to carry.
class RecordingWriter final : public ByteWriter {
 public:
  // The vectors belong to the test and must outlive this writer, which write_loop owns and
  // destroys; that is how the results can be read after the loop has ended.
  RecordingWriter(std::vector<std::string>* writes, std::vector<FlushCount>* frames)
      : writes_(writes), frames_(frames) {}
  Awaitable<std::expected<void, base::IoError>> write_all(std::span<const char> data) override {
    writes_->emplace_back(data.begin(), data.end());
    // Serves here as a ready-made success, not as a flush.
    return detail::nothing_to_flush();
  }
  Awaitable<std::expected<void, base::IoError>> flush() override {
    return detail::nothing_to_flush();
  }
  void frames_written(std::size_t frames, std::size_t replies) override {
    frames_->emplace_back(frames, replies);
  }

 private:
  std::vector<std::string>* writes_;
  std::vector<FlushCount>* frames_;
};

TEST(WriteLoop, MessagesAlreadyQueuedLeaveInOneWriteWhoseRepliesAreCounted) {
  runtime::Runtime runtime(1);
  // Room for 8 lets all five messages be queued by try_send before the loop starts, so what one
  // batch picks up does not depend on timing.
  auto [sender, receiver] = runtime::channel<JsonRpcMessage>(runtime.executor(), 8);
  // Notifications between the replies are frames, but answer no request.
  const std::vector<JsonRpcMessage> messages = {
      notification("a"), jsonrpc::JsonRpcResponse{jsonrpc::RequestId(1), nlohmann::json::object()},
      notification("b"),
      jsonrpc::JsonRpcError{jsonrpc::RequestId(2), jsonrpc::JsonRpcErrorObject::make(-32601, "x")},
      notification("c")};
  std::string expected;
  for (auto message : messages) {
    expected += encode_frame(jsonrpc::encode_message(message));
    ASSERT_TRUE(sender.try_send(message));
  }
  sender = runtime::Sender<JsonRpcMessage>();  // the last sender gone: the loop ends once drained
  std::vector<std::string> writes;
  std::vector<FlushCount> frames;
  runtime.block_on(
      write_loop(std::make_unique<RecordingWriter>(&writes, &frames), std::move(receiver)));
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], expected);
  // One flush carried five frames, two of them replies: the response and the error.
  EXPECT_EQ(frames, (std::vector<FlushCount>{{5, 2}}));
}

TEST(TransportError, Texts) {
  EXPECT_EQ(TransportError::io(base::IoError::early_eof()).to_string(), "io error: early eof");
  EXPECT_EQ(TransportError::json(jsonrpc::JsonError{"EOF while parsing", 1, 2}).to_string(),
            "failed to decode frame as JSON: EOF while parsing at line 1 column 2");
  EXPECT_EQ(TransportError::malformed("missing Content-Length header").to_string(),
            "malformed frame: missing Content-Length header");
  EXPECT_EQ(TransportError::overloaded().to_string(), "connection overloaded; retry later");
  EXPECT_EQ(TransportError::closed().to_string(), "connection closed");
}

}  // namespace
}  // namespace tavolen::transport
