#pragma once

#include <atomic>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/blocking_jobs.h"
#include "runtime/executor.h"
#include "runtime/runtime_closing.h"

namespace tavolen::runtime {

// Whether the runtime that counts a thread has begun to go (and waits for the
// thread): work that can stop early should, soon after this turns true.
class ClosingCheck {
 public:
  explicit ClosingCheck(std::shared_ptr<const std::atomic<bool>> closing)
      : closing_(std::move(closing)) {}
  bool operator()() const { return closing_->load(); }

 private:
  std::shared_ptr<const std::atomic<bool>> closing_;
};

// Starts `work` on a thread of its own, counted among the blocking jobs of
// `home`'s execution context (see BlockingJobs) until the work, with all it
// holds, is gone. For work that may block far longer than a blocking-pool job
// should (a pool thread held meanwhile is one less for file I/O and SQLite)
// and that reports to tasks of `home` when it ends: the runtime waits for it
// before destroying its context, so a late report never posts into a freed
// one. The work is called with a ClosingCheck, which tells it when that
// wait has begun. False when no thread could be started; the work is dropped unrun.
template <class Work>
bool start_counted_thread(const Executor& home, Work work) {
  namespace asio = boost::asio;
  auto& context = asio::query(home, asio::execution::context);
  auto jobs = asio::use_service<BlockingJobs>(context).count();
  ClosingCheck closing(asio::use_service<RuntimeClosing>(context).flag());
  jobs->started();
  auto owned = std::make_unique<Work>(std::move(work));
  try {
    std::thread([owned = std::move(owned), jobs, closing = std::move(closing)]() mutable {
      (*owned)(closing);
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
