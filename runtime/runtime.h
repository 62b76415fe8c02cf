#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstddef>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "runtime/executor.h"

namespace tavolen::runtime {

// An io_context run by a fixed number of worker threads: the asynchronous
// runtime of the process (and of tests that want real concurrency).
// Destroying it stops the workers, joins them, then runs on the destroying
// thread the handlers already posted (so posted aborts free their tasks).
// Blocking-pool jobs that will still post here are waited for first (see
// BlockingJobs). Anything else that posts to the runtime from other threads
// must be joined before the runtime is destroyed: declare the runtime first.
class Runtime {
 public:
  explicit Runtime(std::size_t threads);
  // A runtime with no thread of its own: block_on runs its handlers on the
  // calling thread until the work ends. A process that serves from one
  // thread anyway starts no second one, and nothing is handed between the
  // two (a wake-up a thread switch costs, well felt at start).
  struct OnCallingThread {};
  explicit Runtime(OnCallingThread);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor() { return context_.get_executor(); }

  // Runs `work` on the runtime and blocks the calling thread until it ends.
  // Never call it from one of the runtime's own threads.
  template <class T>
  T block_on(Awaitable<T> work) {
    auto result = boost::asio::co_spawn(context_, std::move(work), boost::asio::use_future);
    // Without workers, this thread runs the handlers; the result is set by
    // one of them.
    if (workers_.empty()) {
      while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        context_.run_one();
      }
    }
    return result.get();
  }

 private:
  boost::asio::io_context context_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
};

}  // namespace tavolen::runtime
