#pragma once

#include <boost/asio/execution_context.hpp>
#include <boost/asio/strand.hpp>

#include "runtime/executor.h"

namespace tavolen::runtime {

// Marks an execution context that a single thread runs (a Runtime with one
// thread, or one run on the calling thread). Nothing there ever runs at the
// same time as anything else, so a strand guards nothing between tasks.
class SingleThreadedContext final : public boost::asio::execution_context::service {
 public:
  using key_type = SingleThreadedContext;
  static inline boost::asio::execution_context::id id;

  explicit SingleThreadedContext(boost::asio::execution_context& context) : service(context) {}

 private:
  void shutdown() override {}
};

// The strand a new task (or race) started from `executor` runs on.
//
// Started from inside another task, `executor` is that task's strand, and a
// strand made over it runs the new task's steps inside the outer strand's:
// each step then passes through the queue of every strand above it. On a
// context with several threads that nesting is kept, since it is what keeps
// a task from running beside the task that started it. On a single-threaded
// context nothing can run beside anything, so the new strand is made over
// the context's own executor: a step costs one strand's queue however deep
// the task sits, which is most of the runtime's work when many sub-agents'
// turns end at once.
boost::asio::strand<Executor> task_strand(const Executor& executor);

}  // namespace tavolen::runtime
