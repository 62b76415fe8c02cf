#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <optional>
#include <string>
#include <utility>

#include "core/server/method_table.h"
#include "jsonrpc/json_writer.h"

namespace tavolen::testing {

// Calls `method` on the table and runs it to its end on an I/O context of
// its own: the result as compact JSON, or the error as "<code> <message>".
inline std::string method_answer(const core::server::MethodTable& methods, std::string method,
                                 std::optional<jsonrpc::Value> params = std::nullopt) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, methods.call(std::move(method), std::move(params)),
                                      boost::asio::use_future);
  io.run();
  const auto result = future.get();
  if (result) return jsonrpc::write_json(*result);
  return std::to_string(result.error().code) + " " + result.error().message;
}

}  // namespace tavolen::testing
