#include "runtime/runtime.h"

#include <algorithm>

#include "runtime/blocking_jobs.h"
#include "runtime/runtime_closing.h"
#include "runtime/task_strand.h"

namespace tavolen::runtime {

Runtime::Runtime(std::size_t threads)
    : context_(static_cast<int>(std::max<std::size_t>(1, threads))),
      work_(context_.get_executor()) {
  if (threads <= 1) boost::asio::make_service<SingleThreadedContext>(context_);
  for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i) {
    workers_.emplace_back([this] { context_.run(); });
  }
}

Runtime::Runtime(OnCallingThread) : context_(1), work_(context_.get_executor()) {
  boost::asio::make_service<SingleThreadedContext>(context_);
}

Runtime::~Runtime() {
  // Jobs that can end early are told at once: the wait for them below is
  // part of every shutdown.
  boost::asio::use_service<RuntimeClosing>(context_).close();
  work_.reset();
  context_.stop();
  for (auto& worker : workers_) worker.join();
  // Handlers already posted (above all the aborts of dropped Task handles)
  // still run, here on the destroying thread: a coroutine parked on a pipe
  // or a queue is only freed by its abort, and its frame may hold the very
  // pipe that holds it. Destroying them unrun would leak them.
  // A blocking-pool job whose task was aborted may still be running and will
  // post its completion here, and a handler run here may start another: the
  // context must outlive every job's executors, so the two alternate until
  // neither has anything left.
  auto& jobs = boost::asio::use_service<BlockingJobs>(context_);
  do {
    jobs.wait_until_idle();
    context_.restart();
  } while (context_.poll() != 0);
}

}  // namespace tavolen::runtime
