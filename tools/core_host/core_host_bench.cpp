// Requests answered per second through the headless core host (a child
// process on pipes, booted on a scratch data directory) for a cheap method,
// with 1 and 64 requests outstanding; beside it, in the same run, the same
// exchange through a framed connection in process, answered by an echo
// server, which is the most the host's framing could give.
// HostAgainstConnection runs both with 64 outstanding, one batch of each in
// turn, and reports the host's time per batch beside the connection's: the
// host must answer at least half as many requests per second (a ratio of at
// most 2).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/child_exit.h"
#include "base/file.h"
#include "base/spawn.h"
#include "runtime/duplex_pipe.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/bench_targets/bench_targets.h"
#include "testing/sample_statistics.h"
#include "testing/temp_dir.h"
#include "transport/byte_stream.h"
#include "transport/connection.h"
#include "transport/frame_codec.h"

namespace tavolen {
namespace {

using runtime::Awaitable;

constexpr int kRequestsPerIteration = 2000;

std::string config_get_frame(std::int64_t id) {
  return transport::encode_frame(R"({"id":)" + std::to_string(id) +
                                 R"(,"method":"config/get","params":{"key":"theme"}})");
}

// The host on a fresh data directory, spoken to over two pipes.
class HostProcess {
 public:
  HostProcess() {
    int to_host[2], from_host[2];
    if (::pipe2(to_host, O_CLOEXEC) != 0 || ::pipe2(from_host, O_CLOEXEC) != 0) std::abort();
    const base::FileDescriptor host_input(to_host[0]);
    const base::FileDescriptor host_output(from_host[1]);
    in_ = base::FileDescriptor(to_host[1]);
    out_ = base::FileDescriptor(from_host[0]);
    base::SpawnPlan plan;
    plan.program = TAVOLEN_CORE_HOST_PATH;
    plan.argv = {plan.program, "--data-dir", (temp_.path() / "data").string()};
    plan.descriptors = {{host_input.get(), STDIN_FILENO}, {host_output.get(), STDOUT_FILENO}};
    const auto child = base::spawn(plan);
    if (!child) std::abort();
    child_ = *child;
  }
  ~HostProcess() {
    in_ = {};
    std::string rest;
    while (read_more(rest)) rest.clear();
    out_ = {};
    (void)base::reap(child_);
  }

  void send(const std::string& bytes) const {
    std::string_view left = bytes;
    while (!left.empty()) {
      const ssize_t count = ::write(in_.get(), left.data(), left.size());
      if (count <= 0) std::abort();
      left.remove_prefix(static_cast<std::size_t>(count));
    }
  }

  // Waits for one more whole reply frame.
  void receive_one() {
    for (;;) {
      const auto header_end = pending_.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        const auto length = std::stoul(pending_.substr(16, header_end - 16));
        if (pending_.size() >= header_end + 4 + length) {
          pending_.erase(0, header_end + 4 + length);
          return;
        }
      }
      if (!read_more(pending_)) std::abort();
    }
  }

 private:
  bool read_more(std::string& into) const {
    char chunk[65536];
    const ssize_t count = ::read(out_.get(), chunk, sizeof chunk);
    if (count <= 0) return false;
    into.append(chunk, static_cast<std::size_t>(count));
    return true;
  }

  testing::TempDir temp_;
  pid_t child_ = -1;
  base::FileDescriptor in_;
  base::FileDescriptor out_;
  std::string pending_;
};

// One batch of kRequestsPerIteration requests, `outstanding` at a time.
void host_batch(HostProcess& host, int outstanding, std::int64_t& next_id) {
  int sent = 0;
  for (; sent < outstanding; ++sent) host.send(config_get_frame(next_id++));
  for (int answered = 0; answered < kRequestsPerIteration; ++answered) {
    host.receive_one();
    if (sent < kRequestsPerIteration) {
      host.send(config_get_frame(next_id++));
      ++sent;
    }
  }
}

void HostRequestsAnswered(benchmark::State& state) {
  const int outstanding = static_cast<int>(state.range(0));
  HostProcess host;
  std::int64_t next_id = 1;
  for (auto _ : state) host_batch(host, outstanding, next_id);
  state.SetItemsProcessed(state.iterations() * kRequestsPerIteration);
  state.counters["outstanding"] = outstanding;
}
BENCHMARK(HostRequestsAnswered)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

runtime::Runtime& shared_runtime() {
  static runtime::Runtime runtime(4);
  return runtime;
}

transport::Connection connect(runtime::DuplexStream end) {
  auto [read_half, write_half] = std::move(end).split();
  return transport::Connection(shared_runtime().executor(),
                               transport::pipe_reader(std::move(read_half)),
                               transport::pipe_writer(std::move(write_half)));
}

// Answers every request with {"key":..., "value":null}, as the host does.
Awaitable<void> echo_server(transport::Connection connection) {
  for (;;) {
    auto receiving = connection.recv();
    auto message = co_await std::move(receiving);
    if (!message) co_return;
    auto* request = std::get_if<jsonrpc::JsonRpcRequest>(&*message);
    if (!request) continue;
    jsonrpc::JsonRpcMessage reply =
        jsonrpc::JsonRpcResponse{request->id, nlohmann::json{{"key", "theme"}, {"value", nullptr}}};
    auto sending = connection.send(std::move(reply));
    auto sent = co_await std::move(sending);
    if (!sent) co_return;
  }
}

jsonrpc::JsonRpcMessage config_get(std::int64_t id) {
  return jsonrpc::JsonRpcRequest{
      jsonrpc::RequestId(id), "config/get", nlohmann::json{{"key", "theme"}}, {}};
}

Awaitable<bool> exchange(transport::Connection* client, int outstanding, std::int64_t* next_id) {
  int sent = 0;
  for (; sent < outstanding; ++sent) {
    auto sending = client->send(config_get((*next_id)++));
    auto ok = co_await std::move(sending);
    if (!ok) co_return false;
  }
  for (int answered = 0; answered < kRequestsPerIteration; ++answered) {
    auto receiving = client->recv();
    auto reply = co_await std::move(receiving);
    if (!reply) co_return false;
    if (sent < kRequestsPerIteration) {
      auto sending = client->send(config_get((*next_id)++));
      auto ok = co_await std::move(sending);
      if (!ok) co_return false;
      ++sent;
    }
  }
  co_return true;
}

// A client connection in process with the echo server at its other end.
struct EchoPair {
  EchoPair() : EchoPair(runtime::duplex_pipe(shared_runtime().executor(), 65'536)) {}
  // The first end is the client's, the second the server's.
  explicit EchoPair(std::pair<runtime::DuplexStream, runtime::DuplexStream> ends)
      : server(runtime::spawn(shared_runtime().executor(),
                              echo_server(connect(std::move(ends.second))))),
        client(connect(std::move(ends.first))) {}
  // Answers `kRequestsPerIteration` requests, `outstanding` at a time.
  bool batch(int outstanding, std::int64_t& next_id) {
    return shared_runtime().block_on(exchange(&client, outstanding, &next_id));
  }

  runtime::Task<void> server;
  transport::Connection client;
};

void ConnectionRequestsAnswered(benchmark::State& state) {
  const int outstanding = static_cast<int>(state.range(0));
  EchoPair echo;
  std::int64_t next_id = 1;
  for (auto _ : state) {
    if (!echo.batch(outstanding, next_id)) {
      state.SkipWithError("exchange failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kRequestsPerIteration);
  state.counters["outstanding"] = outstanding;
}
BENCHMARK(ConnectionRequestsAnswered)
    ->Arg(1)
    ->Arg(64)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

using BatchClock = std::chrono::steady_clock;

double ms_since(BatchClock::time_point start) {
  return std::chrono::duration<double, std::milli>(BatchClock::now() - start).count();
}

void HostAgainstConnection(benchmark::State& state) {
  constexpr int kOutstanding = 64;
  HostProcess host;
  EchoPair echo;
  std::int64_t host_id = 1;
  std::int64_t client_id = 1;
  host_batch(host, kOutstanding, host_id);  // the host's start is not measured
  std::vector<double> host_ms, connection_ms;
  for (auto _ : state) {
    auto start = BatchClock::now();
    host_batch(host, kOutstanding, host_id);
    host_ms.push_back(ms_since(start));
    start = BatchClock::now();
    if (!echo.batch(kOutstanding, client_id)) {
      state.SkipWithError("exchange failed");
      return;
    }
    connection_ms.push_back(ms_since(start));
    state.SetIterationTime(host_ms.back() / 1000.0);
  }
  testing::report_ratio(state, {.benchmark = "HostAgainstConnection",
                                .measured = "2000 config/get through the host, 64 outstanding",
                                .measured_ms = testing::median(host_ms),
                                .baseline = "the same through an in-process connection",
                                .baseline_ms = testing::median(connection_ms),
                                .target = 2});
}
BENCHMARK(HostAgainstConnection)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavolen
