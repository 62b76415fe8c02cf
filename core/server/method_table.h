#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "jsonrpc/error_object.h"
#include "jsonrpc/record_reader.h"
#include "runtime/executor.h"

namespace tavolen::core::server {

// What a request handler answers: the result value or the error object the
// request fails with.
using RequestResult = std::expected<jsonrpc::Value, jsonrpc::JsonRpcErrorObject>;

// The methods the core answers, each bound once to its handler with the rule
// its params are read by, in the manner of a language server's binder:
//
//   methods.bind<ThreadListParams>("thread/list", [this](ThreadListParams p) {...});
//
// A typed handler takes its params record, read by the record's own rule
// (jsonrpc::params_rule_of); a failed read answers -32602 without calling
// it. A handler may answer at once (RequestResult) or later
// (Awaitable<RequestResult>). The handlers are kept by the table, so
// whatever they refer to must outlive it.
class MethodTable {
 public:
  using RawHandler =
      std::function<runtime::Awaitable<RequestResult>(std::optional<jsonrpc::Value> params)>;

  struct Entry {
    jsonrpc::ParamsRule params_rule;
    RawHandler handler;
  };

  template <class Params, class Handler>
  void bind(std::string method, Handler handler) {
    constexpr jsonrpc::ParamsRule rule = jsonrpc::params_rule_of<Params>();
    bind_raw(std::move(method), rule,
             [handler = std::move(handler)](std::optional<jsonrpc::Value> params) {
               return call_typed<Params>(handler, std::move(params));
             });
  }

  // Binds a handler that reads its params itself (`rule` says what it makes
  // of absent ones). A method is bound once; binding it again is a fault.
  void bind_raw(std::string method, jsonrpc::ParamsRule rule, RawHandler handler);

  // The number of methods bound.
  std::size_t size() const { return entries_.size(); }

  // The method's entry, or null when no handler is bound to it.
  const Entry* find(std::string_view method) const;

  // Answers a request: the bound handler's answer, or -32601
  // "Method not found: <method>" for a method without one.
  runtime::Awaitable<RequestResult> call(std::string method,
                                         std::optional<jsonrpc::Value> params) const;

 private:
  template <class Params, class Handler>
  static runtime::Awaitable<RequestResult> call_typed(const Handler& handler,
                                                      std::optional<jsonrpc::Value> params) {
    auto record = jsonrpc::read_params_by_rule<Params>(params);
    if (!record) co_return std::unexpected(std::move(record).error());
    if constexpr (std::is_same_v<std::invoke_result_t<const Handler&, Params>, RequestResult>) {
      co_return handler(std::move(*record));
    } else {
      auto answering = handler(std::move(*record));
      auto answer = co_await std::move(answering);
      co_return answer;
    }
  }

  struct NameHash : std::hash<std::string_view> {
    using is_transparent = void;
  };
  std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> entries_;
};

}  // namespace tavolen::core::server
