// 64 MiB of shell output through a terminal's whole path (the reader, the
// scroll-back, the screen model, one event per read into a page that counts
// them) beside a plain read of the same output from a pseudo-terminal.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <string>

#include "app/host/testing/page_only_desktop.h"
#include "app/terminals/terminal_registry.h"
#include "base/child_exit.h"
#include "base/pty_spawn.h"

namespace tavolen::app::terminals {
namespace {

constexpr std::size_t kOutputBytes = std::size_t{64} << 20;

// The printing program: lines of text, or one endless line.
std::string printer(std::int64_t lines) {
  const std::string bytes = std::to_string(kOutputBytes);
  return lines ? "yes 'the quick brown fox jumps over the lazy dog 0123456789' | head -c " + bytes
               : "head -c " + bytes + " /dev/zero | tr '\\0' a";
}

// A page that counts the bytes of the terminal events it gets.
class CountingPage final : public tavolen::testing::PageOnlyDesktop {
 public:
  void emit(std::string, nlohmann::json payload) override { count(payload["data"].size()); }
  // The terminal sends its events as text: the numbers of the data array
  // are its commas and one more.
  void emit_text(std::string, std::string payload) override {
    const auto open = payload.find('[');
    const auto close = payload.find(']', open);
    if (open == std::string::npos || close == std::string::npos) return;
    const auto data = std::string_view(payload).substr(open + 1, close - open - 1);
    count(data.empty() ? 0
                       : 1 + static_cast<std::size_t>(std::count(data.begin(), data.end(), ',')));
  }

  void count(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    received_ += bytes;
    ++events_;
    if (received_ >= target_) reached_.notify_all();
  }

  std::size_t events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  void wait_for(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    target_ = bytes;
    reached_.wait(lock, [&] { return received_ >= target_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  std::size_t received_ = 0;
  std::size_t events_ = 0;
  std::size_t target_ = ~std::size_t{0};
};

void BM_PlainPtyRead(benchmark::State& state) {
  const std::string command = printer(state.range(0));
  for (auto _ : state) {
    base::SpawnPlan plan;
    plan.program = "/bin/sh";
    plan.argv = {"sh", "-c", command};
    auto child = base::spawn_in_pty(std::move(plan), {.rows = 40, .cols = 120});
    if (!child) {
      state.SkipWithError("the shell did not start");
      return;
    }
    std::array<char, kReadChunk> buffer;
    std::size_t total = 0;
    std::size_t reads = 0;
    for (;;) {
      const ssize_t got = ::read(child->master.get(), buffer.data(), buffer.size());
      if (got <= 0) break;
      total += static_cast<std::size_t>(got);
      ++reads;
    }
    state.counters["reads"] = static_cast<double>(reads);
    benchmark::DoNotOptimize(total);
    child->master = {};
    (void)base::reap(child->pid);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kOutputBytes));
}

void BM_TerminalPath(benchmark::State& state) {
  const std::string command = printer(state.range(0));
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/tmp", "SHELL=/bin/sh"};
  for (auto _ : state) {
    TerminalRegistry terminal(
        TerminalOptions{.environment = [&] { return environment; }, .account = {}, .ending = {}});
    auto page = std::make_shared<CountingPage>();
    if (!terminal.open(page, 1, std::nullopt, 120, 40)) {
      state.SkipWithError("the shell did not start");
      return;
    }
    (void)terminal.write(1, command + "; exit\r");
    page->wait_for(kOutputBytes);
    terminal.close(1);
    state.counters["events"] = static_cast<double>(page->events());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kOutputBytes));
}

// The parts of the path on their own, over 8 KiB chunks of the output.
std::string chunk_of(std::int64_t lines) {
  const std::string line = "the quick brown fox jumps over the lazy dog 0123456789\r\n";
  std::string chunk;
  while (chunk.size() < kReadChunk) chunk += lines ? line : std::string(1, 'a');
  chunk.resize(kReadChunk);
  return chunk;
}

void BM_ScreenFeed(benchmark::State& state) {
  const std::string chunk = chunk_of(state.range(0));
  ScreenModel screen(40, 120);
  for (auto _ : state) screen.feed(chunk);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
}

// The model as its feeding thread uses it, one batch at a time; the second
// argument 0 feeds every byte, as before plain output could be left out.
void BM_ScreenFeedBatch(benchmark::State& state) {
  std::string batch;
  while (batch.size() < kFeedBatch) batch += chunk_of(state.range(0));
  ScreenModel screen(40, 120, state.range(1) ? ScrolledOutput::skipped : ScrolledOutput::fed);
  for (auto _ : state) screen.feed(batch);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batch.size()));
}

void BM_ScrollbackAppend(benchmark::State& state) {
  const std::string chunk = chunk_of(state.range(0));
  Scrollback scrollback;
  for (auto _ : state) scrollback.append(chunk);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
}

BENCHMARK(BM_ScreenFeed)->Arg(0)->Arg(1);
BENCHMARK(BM_ScreenFeedBatch)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});
BENCHMARK(BM_ScrollbackAppend)->Arg(0)->Arg(1);
BENCHMARK(BM_PlainPtyRead)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerminalPath)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavolen::app::terminals
