/*
 * Runs jobs on threads that share one queue under mutex_. try_run queues a job for a thread
 * already waiting or for one it starts, and refuses it otherwise. The destructor sets closing_ and
 * joins, while work still empties the queue before returning.
 */
#include "base/standing_threads.h"

#include <algorithm>
#include <system_error>

namespace tavolen::base {

StandingThreads::StandingThreads(std::size_t limit) : limit_(std::max<std::size_t>(1, limit)) {}

StandingThreads::~StandingThreads() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

bool StandingThreads::try_run(std::move_only_function<void()> job) {
  std::unique_lock lock(mutex_);
  if (closing_) return false;
  // Each waiting thread takes one queued job; none is queued beyond them.
  if (jobs_.size() < waiting_) {
    jobs_.push_back(std::move(job));
    lock.unlock();
    wake_.notify_one();
    return true;
  }
  if (threads_.size() >= limit_) return false;
  jobs_.push_back(std::move(job));
  try {
    threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // The lock is held since the push, so the last job is still this one.
    jobs_.pop_back();
    return false;
  }
  return true;
}

std::size_t StandingThreads::started() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

std::size_t StandingThreads::idle() {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void StandingThreads::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      ++waiting_;
      wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
      --waiting_;
    }
    if (jobs_.empty()) return;  // closing
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    // Destroys what the job captured before the lock is taken again, so no destructor runs under
    // mutex_.
    job = nullptr;
    lock.lock();
  }
}

StandingThreads& standing_threads() {
  static StandingThreads threads(std::max<std::size_t>(8, std::thread::hardware_concurrency()));
  return threads;
}

StandingThreads& device_wait_threads() {
  static StandingThreads threads(64);
  return threads;
}

}  // namespace tavolen::base
