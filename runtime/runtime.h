#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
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
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor() { return context_.get_executor(); }

  // Runs `work` on the runtime and blocks the calling thread until it ends.
  // Never call it from one of the runtime's own threads.
  template <class T>
  T block_on(Awaitable<T> work) {
    return boost::asio::co_spawn(context_, std::move(work), boost::asio::use_future).get();
  }

 private:
  boost::asio::io_context context_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
};

}  // namespace tavolen::runtime
