/*
 * Picks the executor that a new task's strand is made over: the given one, or, on a context marked
 * single-threaded, the one beneath all strands around it.
 */
#include "runtime/task_strand.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>

namespace tavolen::runtime {

boost::asio::strand<Executor> task_strand(const Executor& executor) {
  namespace asio = boost::asio;
  auto& context = asio::query(executor, asio::execution::context);
  if (!asio::has_service<SingleThreadedContext>(context)) return asio::make_strand(executor);
  Executor base = executor;
  while (const auto* outer = base.target<asio::strand<Executor>>()) {
    base = outer->get_inner_executor();
  }
  return asio::make_strand(base);
}

}  // namespace tavolen::runtime
