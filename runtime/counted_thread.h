#pragma once

#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/blocking_jobs.h"
#include "runtime/executor.h"

namespace tavolen::runtime {

// Starts `work` on a thread of its own, counted among the blocking jobs of
// `home`'s execution context (see BlockingJobs) until the work, with all it
// holds, is gone. For work that may block far longer than a blocking-pool job
// should (a pool thread held meanwhile is one less for file I/O and SQLite)
// and that reports to tasks of `home` when it ends: the runtime waits for it
// before destroying its context, so a late report never posts into a freed
// one. False when no thread could be started; the work is dropped unrun.
template <class Work>
bool start_counted_thread(const Executor& home, Work work) {
  namespace asio = boost::asio;
  auto jobs = asio::use_service<BlockingJobs>(asio::query(home, asio::execution::context)).count();
  jobs->started();
  auto owned = std::make_unique<Work>(std::move(work));
  try {
    std::thread([owned = std::move(owned), jobs]() mutable {
      (*owned)();
      // Whatever the work captured (a channel's sender, executors) goes
      // before the count lets the runtime's destruction go on.
      owned.reset();
      jobs->finished();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    jobs->finished();
    return false;
  }
}

}  // namespace tavolen::runtime
