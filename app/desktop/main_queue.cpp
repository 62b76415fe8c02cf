/*
 * Carries closures from any thread to the GLib main loop through one mutex-guarded queue. A post
 * adds a source only when none is pending, and the drain takes the whole queue in one swap, so
 * three posts before a run cost one source.
 */
#include "app/desktop/main_queue.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

namespace tavolen::app::desktop {

namespace {

struct MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> work;
  bool scheduled = false;
  std::thread::id main_thread;
};

MainQueue& queue() {
  static MainQueue instance;
  return instance;
}

// Runs everything queued so far; work queued meanwhile schedules a new run.
gboolean drain(gpointer) {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue().mutex);
    batch.swap(queue().work);
    queue().scheduled = false;
  }
  // Runs outside the lock, since a closure that posts again would deadlock on this non-recursive
  // mutex.
  for (auto& work : batch) work();
  return G_SOURCE_REMOVE;
}

}  // namespace

void adopt_main_thread() { queue().main_thread = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == queue().main_thread; }

void post_to_main(std::function<void()> work) {
  std::lock_guard lock(queue().mutex);
  queue().work.push_back(std::move(work));
  if (!queue().scheduled) {
    queue().scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
}

}  // namespace tavolen::app::desktop
