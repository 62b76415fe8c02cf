// The core's boot over a data directory holding 10,000 earlier exchanges
// (100 conversations of 100 exchanges: transcripts, session index and
// 20,000 episodic turns), the first time (when the activity stream is
// projected from episodic memory) beside a later boot of the same
// directory. Each iteration of the first boot starts from a fresh copy of
// the seeded directory. The machine may be shared: compare figures taken in
// one run.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/memory/memory_store.h"
#include "core/service/build_service.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/temp_dir.h"

namespace tavolen::tools {
namespace {

constexpr int kBootThreads = 100;
constexpr int kBootExchanges = 100;

runtime::Awaitable<void> seed_boot_thread(
    std::shared_ptr<core::turn_machinery::TurnMachinery> service, int number) {
  using Item = core::rollout::RolloutItem;
  auto creating = service->sources().threads->create_thread(std::nullopt, std::nullopt, "app");
  auto created = co_await std::move(creating);
  if (!created) co_return;
  const protocol::ThreadId thread = created->thread_id;
  std::vector<Item> items;
  for (int i = 0; i < kBootExchanges; ++i) {
    const std::string user = "Question " + std::to_string(i) + " of conversation " +
                             std::to_string(number) + ": what about the quarterly plan?";
    const std::string answer =
        "Answer " + std::to_string(i) + ": the plan covers budget, hiring and the offsite.";
    items.emplace_back(Item::UserMessage{user});
    items.emplace_back(Item::AssistantMessage{answer});
    (void)service->sources().memory->append_episodic(
        core::memory::EpisodicTurn::make(thread, std::int64_t{2} * i, "user", user, "live"));
    (void)service->sources().memory->append_episodic(core::memory::EpisodicTurn::make(
        thread, std::int64_t{2} * i + 1, "assistant", answer, "live"));
  }
  auto recording = created->recorder.record(std::move(items));
  (void)co_await std::move(recording);
  auto flushing = created->recorder.flush();
  (void)co_await std::move(flushing);
}

// Boots the core on `data_dir` and drops it again; false when it failed.
bool boot_once(runtime::Runtime& runtime, const std::filesystem::path& data_dir) {
  core::service::BootSettings settings;
  settings.data_dir = data_dir;
  auto service = core::service::build_service(runtime.executor(), nullptr, settings);
  if (!service) return false;
  runtime.block_on(
      runtime::spawn(runtime.executor(), (*service)->service->sources().threads->wait_for_writers())
          .join());
  return true;
}

// The seeded directory, made once per run and never booted again: the
// benchmarks boot copies of it.
const std::filesystem::path& pristine_boot_dir() {
  static testing::TempDir dir;
  static const std::filesystem::path data = [] {
    const auto path = dir.path() / "data";
    runtime::Runtime runtime(2);
    core::service::BootSettings settings;
    settings.data_dir = path;
    auto service = core::service::build_service(runtime.executor(), nullptr, settings);
    if (!service) return path;
    for (int i = 0; i < kBootThreads; ++i) {
      runtime.block_on(
          runtime::spawn(runtime.executor(), seed_boot_thread((*service)->service, i)).join());
    }
    runtime.block_on(runtime::spawn(runtime.executor(),
                                    (*service)->service->sources().threads->wait_for_writers())
                         .join());
    return path;
  }();
  return data;
}

void copy_boot_dir(const std::filesystem::path& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(pristine_boot_dir(), to, std::filesystem::copy_options::recursive);
}

void FirstBootOverTenThousandExchanges(benchmark::State& state) {
  testing::TempDir scratch;
  runtime::Runtime runtime(2);
  const auto data = scratch.path() / "data";
  for (auto _ : state) {
    state.PauseTiming();
    copy_boot_dir(data);
    state.ResumeTiming();
    if (!boot_once(runtime, data)) state.SkipWithError("the boot failed");
  }
}
BENCHMARK(FirstBootOverTenThousandExchanges)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void LaterBootOverTenThousandExchanges(benchmark::State& state) {
  testing::TempDir scratch;
  runtime::Runtime runtime(2);
  const auto data = scratch.path() / "data";
  copy_boot_dir(data);
  if (!boot_once(runtime, data)) state.SkipWithError("the first boot failed");
  for (auto _ : state) {
    if (!boot_once(runtime, data)) state.SkipWithError("the boot failed");
  }
}
BENCHMARK(LaterBootOverTenThousandExchanges)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavolen::tools
