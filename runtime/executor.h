#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace tavolen::runtime {

// The executor every task of the core runs on, and the coroutine type of its
// asynchronous operations.
using Executor = boost::asio::any_io_executor;
template <class T>
using Awaitable = boost::asio::awaitable<T>;

}  // namespace tavolen::runtime
