#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace tavolen::runtime {

// The executor every task of the core runs on, and the coroutine type of its
// asynchronous operations.
//
// The co_await rule. g++ 12 miscompiles two coroutine forms (seen as
// crashes and double frees), so every coroutine of the tree is written
// without them:
//   - no co_await inside the condition of an if, while or switch
//     (`if (!co_await f()) ...`): await into a named local, then test it;
//   - no temporary passed as an argument inside a co_await operand, a
//     capturing lambda above all (`co_await pool.run([x] {...})`,
//     `co_await send(make_request())`): build the argument, or the whole
//     awaitable, in a named local first and `co_await std::move(local)`.
// Other files refer to this rule instead of restating it.
using Executor = boost::asio::any_io_executor;
template <class T>
using Awaitable = boost::asio::awaitable<T>;

}  // namespace tavolen::runtime
