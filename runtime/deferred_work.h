#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "runtime/blocking_pool.h"
#include "runtime/executor.h"
#include "runtime/wait_list.h"

namespace tavolen::runtime {

// Blocking work a process puts off until after its first answer (upkeep no
// answer to the handshake needs). It runs once, by whoever asks for it
// first; whoever asks while it runs waits for it to end, and whoever only
// needs it done waits without starting it.
class DeferredWork : public std::enable_shared_from_this<DeferredWork> {
 public:
  explicit DeferredWork(std::function<void()> steps);
  DeferredWork(const DeferredWork&) = delete;
  DeferredWork& operator=(const DeferredWork&) = delete;

  // Runs the steps on the calling thread unless they have run; blocks while
  // another thread runs them. Returns once they have run.
  void run();

  bool finished() const;

  // `run` on a thread of `pool`; resumes once the steps have run. (Call
  // sites build the awaitable in a named local: the co_await rule of
  // runtime/executor.h.)
  Awaitable<void> run_on(BlockingPool& pool);

  // Resumes once the steps have run, without starting them. An aborted
  // waiter ends by the cancellation error, as every parked wait does.
  Awaitable<void> when_finished();

 private:
  struct Progress {
    std::mutex mutex;
    bool finished = false;
    detail::WaitList waiting;
  };

  std::once_flag once_;
  std::function<void()> steps_;
  std::shared_ptr<Progress> progress_ = std::make_shared<Progress>();
};

}  // namespace tavolen::runtime
