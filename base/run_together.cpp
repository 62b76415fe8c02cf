#include "base/run_together.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/standing_threads.h"

namespace tavolen::base::detail {

namespace {

// What the caller and its helpers share. A helper that starts after the
// caller has closed the group returns without touching the step, which lives
// on the caller's stack only until the call returns.
struct Group {
  std::size_t count = 0;
  StepCall call = nullptr;
  const void* step = nullptr;
  std::atomic<std::size_t> next = 0;
  std::mutex mutex;
  std::condition_variable left;
  std::size_t helping = 0;
  bool closed = false;

  void take_steps() {
    for (std::size_t i = next++; i < count; i = next++) call(step, i);
  }
};

}  // namespace

void run_steps_together(StandingThreads& helpers, std::size_t count, std::size_t threads,
                        StepCall call, const void* step) {
  auto group = std::make_shared<Group>();
  group->count = count;
  group->call = call;
  group->step = step;
  const std::size_t wanted = std::min(count, threads);
  for (std::size_t t = 1; t < wanted; ++t) {
    const bool handed = helpers.try_run([group] {
      {
        std::lock_guard lock(group->mutex);
        if (group->closed) return;
        ++group->helping;
      }
      group->take_steps();
      std::lock_guard lock(group->mutex);
      if (--group->helping == 0) group->left.notify_all();
    });
    if (!handed) break;
  }
  group->take_steps();
  std::unique_lock lock(group->mutex);
  group->closed = true;
  group->left.wait(lock, [&] { return group->helping == 0; });
}

}  // namespace tavolen::base::detail
