#include "runtime/blocking_pool.h"

#include <algorithm>

namespace tavolen::runtime {

BlockingPool::BlockingPool(std::size_t threads) : limit_(std::max<std::size_t>(1, threads)) {}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  // A job still running may queue another, and start a thread for it: the
  // threads are taken out and joined until none is left.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    if (threads.empty()) return;
    for (auto& thread : threads) thread.join();
  }
}

std::size_t BlockingPool::started_threads() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

std::size_t BlockingPool::idle_threads() {
  std::lock_guard lock(mutex_);
  return idle_;
}

void BlockingPool::submit(std::move_only_function<void()> job) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(job));
  // Each idle thread takes one queued job; a job left over gets a thread of
  // its own while the pool may grow, so a job never waits behind another
  // below the limit.
  if (queue_.size() > idle_ && threads_.size() < limit_) {
    threads_.emplace_back([this] { work(); });
    return;
  }
  lock.unlock();
  wake_.notify_one();
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    // The job's captures (executors of the runtime it reports to) go before
    // the thread waits again.
    job = nullptr;
    lock.lock();
  }
}

BlockingPool& default_blocking_pool() {
  static BlockingPool pool(std::max<std::size_t>(4, std::thread::hardware_concurrency()));
  return pool;
}

}  // namespace tavolen::runtime
