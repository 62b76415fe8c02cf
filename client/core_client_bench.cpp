// Throughput of the in-process link: requests answered per second through the
// 64 KiB pipe (client to an echo server and back), and 1 MiB frames per
// second through the same pipe beside its raw byte throughput.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/core_client.h"
#include "runtime/duplex_pipe.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "transport/byte_stream.h"
#include "transport/connection.h"
#include "transport/frame_codec.h"

namespace tavolen {
namespace {

using runtime::Awaitable;

// A frame body of 1,048,576 bytes is 16 times the 65,536 bytes given to the pipe, so a writer
// cannot put a whole frame in at once and needs a reader running beside it.
constexpr std::size_t kPipeBytes = 65'536;
constexpr std::size_t kFrameBytes = 1 << 20;

// Built on the first call and then shared by every benchmark. Each of them first calls this while
// setting up its pipe, before its timed loop, so building the runtime is not timed.
runtime::Runtime& shared_runtime() {
  static runtime::Runtime runtime(4);
  return runtime;
}

// Used for both ends of a pipe: the read half becomes the connection's reader and the write half
// its writer, so two calls on the two ends give two connections that talk to each other.
transport::Connection connect(runtime::DuplexStream end) {
  auto [read_half, write_half] = std::move(end).split();
  return transport::Connection(shared_runtime().executor(),
                               transport::pipe_reader(std::move(read_half)),
                               transport::pipe_writer(std::move(write_half)));
}

// Answers every request with its own params.
Awaitable<void> echo_server(transport::Connection connection) {
  // The loop ends when no further message comes or a reply cannot be sent, so the task finishes by
  // itself once the client's end is gone.
  for (;;) {
    auto message = co_await connection.recv();
    if (!message) co_return;
    auto* request = std::get_if<jsonrpc::JsonRpcRequest>(&*message);
    // Only a request has an id to answer; other kinds of message are passed over without ending
    // the loop.
    if (!request) continue;
    // The reply must carry the request's own id, since the client finds the waiting caller by it.
    // A request without params is answered with a JSON null.
    jsonrpc::JsonRpcMessage reply =
        jsonrpc::JsonRpcResponse{request->id, request->params.value_or(nullptr)};
    auto sent = co_await connection.send(std::move(reply));
    if (!sent) co_return;
  }
}

// A client joined to an echo server through a fresh pipe.
struct EchoLink {
  EchoLink() {
    auto [client_end, server_end] = runtime::duplex_pipe(shared_runtime().executor(), kPipeBytes);
    server =
        runtime::spawn(shared_runtime().executor(), echo_server(connect(std::move(server_end))));
    // NotificationStream has no default constructor, so the pointer lets it be made here in the
    // body, after the pipe exists. Members are destroyed in reverse order: the stream goes first
    // and cancels the client's reader task, then the server task's handle goes.
    stream = std::make_unique<client::NotificationStream>(
        client::CoreClient::connect(shared_runtime().executor(), connect(std::move(client_end))));
  }
  runtime::Task<void> server;
  std::unique_ptr<client::NotificationStream> stream;
};

// Waits for each reply before sending the next request, so one task never has more than one
// request outstanding. The client is taken by value, so the task holds its own handle; the params
// are built once and copied for each request.
Awaitable<bool> requests_in_a_row(client::CoreClient client, int count) {
  nlohmann::json params = {{"path", "notes/today.md"}, {"line", 12}};
  for (int i = 0; i < count; ++i) {
    auto reply = co_await client.request("echo", params);
    if (!reply) co_return false;
  }
  co_return true;
}

// The benchmark's argument is the number of tasks that send requests side by side over one link.
// With 64 tasks of 200 requests, one iteration stands for 12,800 items.
void RequestsAnswered(benchmark::State& state) {
  const int outstanding = static_cast<int>(state.range(0));
  const int per_task = 200;
  EchoLink link;
  for (auto _ : state) {
    std::vector<runtime::Task<bool>> callers;
    callers.reserve(outstanding);
    for (int t = 0; t < outstanding; ++t) {
      callers.push_back(runtime::spawn(shared_runtime().executor(),
                                       requests_in_a_row(link.stream->client(), per_task)));
    }
    for (auto& caller : callers) {
      // A join gives no value when the task was aborted, and false when a request failed;
      // comparing with true catches both.
      if (shared_runtime().block_on(caller.join()) != true) state.SkipWithError("request failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * outstanding * per_task);
  state.counters["outstanding"] = outstanding;
}
// One caller measures the plain round trip, 64 callers the link with overlapping requests. Real
// time is used because the work runs in tasks on the runtime, which the CPU time of the
// benchmark's own thread would not cover.
BENCHMARK(RequestsAnswered)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

// The frame is only pointed to, so it must outlive the task; the callers keep the string outside
// their loop and join the task in each iteration. They pass a copy of their write half, which
// leaves their own for the next iteration.
Awaitable<bool> write_frames(runtime::WriteHalf out, const std::string* frame, int count) {
  for (int i = 0; i < count; ++i) {
    bool written = co_await out.write_all(*frame);
    if (!written) co_return false;
  }
  co_return true;
}

// The pipe's reading side, counting its reads: each is a hand-off with the
// writer, which is most of what these benchmarks time.
class CountedPipeReader final : public transport::ByteReader {
 public:
  CountedPipeReader(runtime::ReadHalf half, std::int64_t* reads)
      : reader_(transport::pipe_reader(std::move(half))), reads_(reads) {}
  // Counts the call before the read completes, so a read that meets the end or fails counts too.
  // It hands on the inner reader's awaitable and adds no coroutine of its own. The counter belongs
  // to the benchmark and must outlive this reader.
  Awaitable<std::expected<std::size_t, base::IoError>> read_some(std::span<char> out) override {
    ++*reads_;
    return reader_->read_some(out);
  }

 private:
  std::unique_ptr<transport::ByteReader> reader_;
  std::int64_t* reads_;
};

Awaitable<bool> read_frames(transport::FrameReader* frames, int count) {
  for (int i = 0; i < count; ++i) {
    auto frame = co_await frames->read_frame_view();
    // A clean end gives no body, which is no frame of the expected size.
    if (!frame || frame->value_or(std::string_view{}).size() != kFrameBytes) co_return false;
  }
  co_return true;
}

// 1 MiB bodies framed by encode_frame and cut apart again by the frame reader.
void FramedMiBThroughPipe(benchmark::State& state) {
  const int per_iteration = 64;
  auto [writer_end, reader_end] = runtime::duplex_pipe(shared_runtime().executor(), kPipeBytes);
  auto writer = std::move(writer_end).split().second;
  std::int64_t reads = 0;
  transport::FrameReader frames(
      std::make_unique<CountedPipeReader>(std::move(reader_end).split().first, &reads));
  // Encoded once, before the loop, so that the timing covers moving and cutting frames but not
  // building them.
  const std::string frame = transport::encode_frame(std::string(kFrameBytes, 'x'));
  for (auto _ : state) {
    // The writer must already run as a task of its own when the reading starts: neither side could
    // finish 64 frames without the other.
    auto writing =
        runtime::spawn(shared_runtime().executor(), write_frames(writer, &frame, per_iteration));
    if (!shared_runtime().block_on(read_frames(&frames, per_iteration)))
      state.SkipWithError("bad frame");
    // Ends this iteration's writer before the next one starts, so that two writers never mix their
    // bytes in the pipe.
    shared_runtime().block_on(writing.join());
  }
  // Counts the bodies only, 64 MiB for each iteration, so the figure can be set beside the raw
  // one.
  state.SetBytesProcessed(state.iterations() * per_iteration *
                          static_cast<std::int64_t>(kFrameBytes));
  // Each frame holds 1 MiB of body, so reads divided by frames gives reads per MiB. Reads of 64
  // KiB each would give about 16.
  state.counters["reads_per_MiB"] =
      static_cast<double>(reads) / static_cast<double>(state.iterations() * per_iteration);
}
BENCHMARK(FramedMiBThroughPipe)->UseRealTime()->Unit(benchmark::kMillisecond);

// Reads until exactly `total` bytes have come. The writer must send no more than that, because
// `total` is unsigned and would wrap below zero. A count of 0 means the end and must leave the
// loop, which would otherwise never finish.
Awaitable<bool> read_bytes(runtime::ReadHalf in, std::size_t total, std::int64_t* reads) {
  std::vector<char> buffer(kFrameBytes);
  while (total > 0) {
    ++*reads;
    std::size_t count = co_await in.read_some(buffer);
    if (count == 0) co_return false;
    total -= count;
  }
  co_return true;
}

// The same bytes through the same pipe with no framing at all.
void RawMiBThroughPipe(benchmark::State& state) {
  const int per_iteration = 64;
  auto [writer_end, reader_end] = runtime::duplex_pipe(shared_runtime().executor(), kPipeBytes);
  auto writer = std::move(writer_end).split().second;
  auto reader = std::move(reader_end).split().first;
  const std::string chunk(kFrameBytes, 'x');
  std::int64_t reads = 0;
  for (auto _ : state) {
    // write_frames sends whatever string it is given, so here the plain chunk goes out without a
    // header.
    auto writing =
        runtime::spawn(shared_runtime().executor(), write_frames(writer, &chunk, per_iteration));
    if (!shared_runtime().block_on(read_bytes(reader, per_iteration * kFrameBytes, &reads)))
      state.SkipWithError("short");
    shared_runtime().block_on(writing.join());
  }
  state.SetBytesProcessed(state.iterations() * per_iteration *
                          static_cast<std::int64_t>(kFrameBytes));
  state.counters["reads_per_MiB"] =
      static_cast<double>(reads) / static_cast<double>(state.iterations() * per_iteration);
}
BENCHMARK(RawMiBThroughPipe)->UseRealTime()->Unit(benchmark::kMillisecond);

Awaitable<bool> send_notes(transport::ConnectionSender out, const std::string* text, int count) {
  for (int i = 0; i < count; ++i) {
    // Each round builds a new message and copies the text into it, because the send consumes the
    // message. That copy is part of the measured time.
    jsonrpc::JsonRpcMessage note =
        jsonrpc::JsonRpcNotification{"file/content", nlohmann::json{{"text", *text}}};
    auto sent = co_await out.send(std::move(note));
    if (!sent) co_return false;
  }
  co_return true;
}

// Counts messages without looking at their kind or content.
Awaitable<bool> receive_notes(transport::Connection* in, int count) {
  for (int i = 0; i < count; ++i) {
    auto note = co_await in->recv();
    if (!note) co_return false;
  }
  co_return true;
}

// For comparison: whole messages of 1 MiB of text through two connections,
// JSON encoding and decoding included.
void MessagesOfOneMiBThroughConnections(benchmark::State& state) {
  const int per_iteration = 16;
  auto [left, right] = runtime::duplex_pipe(shared_runtime().executor(), kPipeBytes);
  auto sending = connect(std::move(left));
  auto receiving = connect(std::move(right));
  const std::string text(kFrameBytes, 'x');
  for (auto _ : state) {
    auto writing = runtime::spawn(shared_runtime().executor(),
                                  send_notes(sending.sender(), &text, per_iteration));
    if (!shared_runtime().block_on(receive_notes(&receiving, per_iteration)))
      state.SkipWithError("lost");
    shared_runtime().block_on(writing.join());
  }
  // Counts the text alone, 16 MiB for each iteration; the JSON around it is left out.
  state.SetBytesProcessed(state.iterations() * per_iteration *
                          static_cast<std::int64_t>(kFrameBytes));
}
BENCHMARK(MessagesOfOneMiBThroughConnections)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavolen
