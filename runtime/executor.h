#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace tavolen::runtime {

// The executor every task of the core runs on, and the coroutine type of its
// asynchronous operations.
//
// g++ 12 miscompiles two coroutine forms (seen as crashes and double frees);
// write around them everywhere:
//   - a co_await inside the condition of an if, while or switch
//     (`if (!co_await f()) ...`): bind the result to a local first;
//   - a lambda with captures built as a temporary inside a co_await operand
//     (`co_await pool.run([x] {...})`): name the lambda first.
using Executor = boost::asio::any_io_executor;
template <class T>
using Awaitable = boost::asio::awaitable<T>;

}  // namespace tavolen::runtime
