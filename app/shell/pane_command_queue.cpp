/*
 * Runs posted commands one by one on a worker thread. post() appends under the mutex and wakes
 * run(), which moves the front command out and calls it with the mutex released, so posting never
 * waits for a command to finish.
 */
#include "app/shell/pane_command_queue.h"

#include <utility>

namespace tavolen::app {

// worker_ is declared last, so the mutex, the condition variable and the queue exist before run()
// starts using them.
PaneCommandQueue::PaneCommandQueue() : worker_([this] { run(); }) {}

PaneCommandQueue::~PaneCommandQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  wake_.notify_one();
  worker_.join();
}

void PaneCommandQueue::post(std::function<void()> command) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    waiting_.push_back(std::move(command));
  }
  wake_.notify_one();
}

void PaneCommandQueue::run() {
  for (;;) {
    std::function<void()> command;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      // Checked before the queue is touched, because the destructor empties the queue and front()
      // on an empty deque is undefined.
      if (stopping_) return;
      command = std::move(waiting_.front());
      waiting_.pop_front();
    }
    command();
  }
}

}  // namespace tavolen::app
