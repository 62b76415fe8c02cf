// The recursive watcher against the system's own tools, both sides in one
// run: starting on a tree of 10,000 folders beside `find DIR -type d` on the
// same tree, and the delay from a write to its report beside a bare inotify
// read loop on the same folder (median over 1,000 writes each).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/child_exit.h"
#include "base/file.h"
#include "base/spawn.h"
#include "core/change_watch/recursive_watcher.h"

namespace tavolen::core::change_watch {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 10'000;
constexpr int kWrites = 1'000;

// A scratch folder removed at exit.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "tavolen-watch-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// 10,000 folders: 100 groups of 99 below them, plus the groups and the root
// make 10,000 directories in all (9,900 + 100).
const fs::path& folder_tree() {
  static Scratch scratch;
  static const bool made = [] {
    for (int group = 0; group < 100; ++group) {
      for (int leaf = 0; leaf < kFolders / 100 - 1; ++leaf) {
        fs::create_directories(scratch.path() / ("g" + std::to_string(group)) /
                               ("d" + std::to_string(leaf)));
      }
    }
    return true;
  }();
  (void)made;
  return scratch.path();
}

void BM_FindDirectories(benchmark::State& state) {
  auto null = base::FileDescriptor::open("/dev/null", O_WRONLY);
  if (!null) {
    state.SkipWithError("/dev/null cannot be opened");
    return;
  }
  base::SpawnPlan plan;
  plan.program = "find";
  plan.search_path = true;
  plan.argv = {"find", folder_tree().string(), "-type", "d"};
  plan.descriptors = {{null->get(), STDOUT_FILENO}};
  for (auto _ : state) {
    const auto child = base::spawn(plan);
    if (!child) {
      state.SkipWithError("find did not start");
      break;
    }
    (void)base::reap(*child);
  }
}
BENCHMARK(BM_FindDirectories)->Unit(benchmark::kMillisecond);

void BM_StartWatcherOnTree(benchmark::State& state) {
  const fs::path& root = folder_tree();
  for (auto _ : state) {
    auto watcher = RecursiveWatcher::start(root, [](const WatchResult&) {});
    if (!watcher) {
      state.SkipWithError(watcher.error().to_string().c_str());
      break;
    }
    state.PauseTiming();  // stopping is not starting
    watcher->reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartWatcherOnTree)->Unit(benchmark::kMillisecond);

// The first report of the file being written, as the reader saw it. Each
// write makes a file of its own name, so an event of an earlier write (its
// close, say) never counts for a later one.
class Arrival {
 public:
  void expect(std::string name) {
    std::lock_guard hold(mutex_);
    expected_ = std::move(name);
    seen_ = false;
  }
  void saw(std::string_view name) {
    const auto now = Clock::now();
    std::lock_guard hold(mutex_);
    if (seen_ || name != expected_) return;
    at_ = now;
    seen_ = true;
    ready_.notify_one();
  }
  Clock::time_point wait() {
    std::unique_lock hold(mutex_);
    ready_.wait(hold, [this] { return seen_; });
    return at_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::string expected_;
  bool seen_ = false;
  Clock::time_point at_;
};

// Writes kWrites new files, each after the previous one was reported, and
// records the median delay from the write to its report.
void measure_delays(benchmark::State& state, const fs::path& folder, Arrival& arrival) {
  std::vector<double> delays;
  for (auto _ : state) {
    const std::string name = "note-" + std::to_string(delays.size()) + ".md";
    arrival.expect(name);
    const auto written = Clock::now();
    if (auto file = base::FileDescriptor::open(folder / name, O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
      (void)base::write_all(file->get(), name);
    }
    const auto seen = arrival.wait();
    const std::chrono::duration<double> delay = seen - written;
    state.SetIterationTime(delay.count());
    delays.push_back(delay.count() * 1e6);
  }
  std::sort(delays.begin(), delays.end());
  if (!delays.empty()) state.counters["median_us"] = delays[delays.size() / 2];
}

// A bare inotify read loop on the folder, with the watcher's event mask: the
// floor of any watcher.
void BM_BareInotifyDelay(benchmark::State& state) {
  Scratch scratch;
  const base::FileDescriptor watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  const int inotify = watch.get();
  ::inotify_add_watch(inotify, scratch.path().c_str(),
                      IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                          IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
  Arrival arrival;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    alignas(inotify_event) char buffer[65536];
    while (!stop) {
      pollfd ready{inotify, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      const ssize_t n = ::read(inotify, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) arrival.saw(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  });
  measure_delays(state, scratch.path(), arrival);
  stop = true;
  reader.join();
}
BENCHMARK(BM_BareInotifyDelay)->Iterations(kWrites)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The recursive watcher on the same kind of folder.
void BM_WatcherDelay(benchmark::State& state) {
  Scratch scratch;
  Arrival arrival;
  auto watcher = RecursiveWatcher::start(scratch.path(), [&](const WatchResult& result) {
    const auto* event = std::get_if<WatchEvent>(&result);
    if (!event) return;
    for (const auto& path : event->paths) arrival.saw(fs::path(path).filename().native());
  });
  if (!watcher) {
    state.SkipWithError(watcher.error().to_string().c_str());
    return;
  }
  measure_delays(state, scratch.path(), arrival);
}
BENCHMARK(BM_WatcherDelay)->Iterations(kWrites)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavolen::core::change_watch
