#pragma once

#include <boost/asio/execution_context.hpp>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace tavolen::runtime {

// The blocking-pool jobs that will still post their completion to one
// execution context (a Runtime's io_context). A job keeps copies of the
// context's executors on its pool thread until it has posted; the runtime
// waits here, before its context is destroyed, for every such job to let go.
class BlockingJobs final : public boost::asio::execution_context::service {
 public:
  // Shared with the jobs, so that a job may report its end even when its
  // context (a bare io_context that ran until its work was done) has gone.
  class Count {
   public:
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
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t in_flight_ = 0;
  };

  using key_type = BlockingJobs;
  static inline boost::asio::execution_context::id id;

  explicit BlockingJobs(boost::asio::execution_context& context) : service(context) {}

  std::shared_ptr<Count> count() const { return count_; }
  void wait_until_idle() { count_->wait_until_idle(); }

 private:
  void shutdown() override {}

  std::shared_ptr<Count> count_ = std::make_shared<Count>();
};

}  // namespace tavolen::runtime
