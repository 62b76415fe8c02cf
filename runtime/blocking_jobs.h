#pragma once

#include <boost/asio/execution_context.hpp>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tavolen::runtime {

// The blocking-pool jobs that will still post their completion to one
// execution context (a Runtime's io_context). A job keeps copies of the
// context's executors on its pool thread until it has posted; the runtime
// waits here, before its context is destroyed, for every such job to let go.
class BlockingJobs final : public boost::asio::execution_context::service {
 public:
  using key_type = BlockingJobs;
  static inline boost::asio::execution_context::id id;

  explicit BlockingJobs(boost::asio::execution_context& context) : service(context) {}

  void started() {
    std::lock_guard lock(mutex_);
    ++in_flight_;
  }

  // Called by the job once nothing of it refers to the context any more.
  void finished() {
    std::lock_guard lock(mutex_);
    if (--in_flight_ == 0) idle_.notify_all();
  }

  void wait_until_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return in_flight_ == 0; });
  }

 private:
  void shutdown() override {}

  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t in_flight_ = 0;
};

}  // namespace tavolen::runtime
