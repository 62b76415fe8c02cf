#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jsonrpc/error_object.h"
#include "jsonrpc/json_rpc.h"
#include "jsonrpc/record_reader.h"
#include "runtime/executor.h"
#include "transport/connection.h"

namespace tavolen::core::server {

// What a request handler answers: the result value or the error object the
// request fails with.
using RequestResult = std::expected<jsonrpc::Value, jsonrpc::JsonRpcErrorObject>;

// Queues the reply to request `id`: a response for a result, an error for an
// error object. A connection already closed drops it; the work done stays
// done.
runtime::Awaitable<void> send_reply(transport::ConnectionSender& out, jsonrpc::RequestId id,
                                    RequestResult outcome);

// How an entry answers a request of a connection.
enum class AnswerKind {
  kOnTheLoop,   // awaited by the serve loop, which then reads on
  kOwnTask,     // awaited in a task of its own, so the serve loop reads on at once
  kConnection,  // handed the connection: it sends its own reply (and may notify first)
};

// Whether a client's notification of the method is answered (its outcome is
// dropped) or passed over as a method the core does not serve that way.
enum class NotificationUse { kAnswered, kIgnored };

// How a method is bound besides its handler.
struct BindOptions {
  AnswerKind kind = AnswerKind::kOnTheLoop;
  NotificationUse notifications = NotificationUse::kAnswered;
};

// Every method the core answers, each bound once to its handler with the
// rule its params are read by, in the manner of a language server's binder:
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
  // A raw handler that is also told which members the request's text gave
  // twice inside its params (the parsed params hold the last of each).
  using RepeatsHandler = std::function<runtime::Awaitable<RequestResult>(
      std::optional<jsonrpc::Value> params, jsonrpc::RepeatedMembers repeated)>;
  using ConnectionHandler = std::function<runtime::Awaitable<void>(
      jsonrpc::RequestId id, std::optional<jsonrpc::Value> params,
      transport::ConnectionSender out)>;

  struct Entry {
    jsonrpc::ParamsRule params_rule;
    AnswerKind kind = AnswerKind::kOnTheLoop;
    NotificationUse notifications = NotificationUse::kAnswered;
    RawHandler handler;                    // every kind but kConnection
    ConnectionHandler connection_handler;  // kConnection
    // The members its params record reads, in order; none for a handler
    // that reads its params itself.
    std::optional<std::vector<std::string>> members;
    RepeatsHandler repeats_handler;  // set for a handler bound to see repeats
  };

  using Options = BindOptions;

  template <class Params, class Handler>
  void bind(std::string method, Handler handler, Options options = {}) {
    constexpr jsonrpc::ParamsRule rule = jsonrpc::params_rule_of<Params>();
    const std::string name = method;
    bind_raw(
        std::move(method), rule,
        [handler = std::move(handler)](std::optional<jsonrpc::Value> params) {
          return call_typed<Params>(handler, std::move(params));
        },
        options);
    note_members(name, jsonrpc::member_names_of<Params>());
  }

  // As bind, for a params record holding a value that refuses members given
  // twice (a reported scene, say): the handler is called as
  // handler(params, repeated) with the repeats found in the request's params.
  template <class Params, class Handler>
  void bind_seeing_repeats(std::string method, Handler handler, Options options = {}) {
    constexpr jsonrpc::ParamsRule rule = jsonrpc::params_rule_of<Params>();
    const std::string name = method;
    bind_raw_seeing_repeats(
        std::move(method), rule,
        [handler = std::move(handler)](std::optional<jsonrpc::Value> params,
                                       jsonrpc::RepeatedMembers repeated) {
          return call_typed_seeing_repeats<Params>(handler, std::move(params), std::move(repeated));
        },
        options);
    note_members(name, jsonrpc::member_names_of<Params>());
  }

  // As bind, for a method that asks for its component before it reads its
  // params: `gate()` gives the component (or the error that answers first),
  // and the handler is called as handler(component, params). It may answer
  // at once or later, as a typed handler.
  template <class Params, class Gate, class Handler>
  void bind_gated(std::string method, Gate gate, Handler handler, Options options = {}) {
    constexpr jsonrpc::ParamsRule rule = jsonrpc::params_rule_of<Params>();
    const std::string name = method;
    bind_raw(
        std::move(method), rule,
        [gate = std::move(gate),
         handler = std::move(handler)](std::optional<jsonrpc::Value> params) {
          return call_gated<Params>(gate, handler, std::move(params));
        },
        options);
    note_members(name, jsonrpc::member_names_of<Params>());
  }

  // Binds a handler that reads its params itself (`rule` says what it makes
  // of absent ones). A method is bound once; binding it again is a fault.
  void bind_raw(std::string method, jsonrpc::ParamsRule rule, RawHandler handler,
                Options options = {});

  // As bind_raw, for a handler that refuses members given twice: a request
  // read from a connection hands it the repeats found in its params; a call
  // from inside the core has none.
  void bind_raw_seeing_repeats(std::string method, jsonrpc::ParamsRule rule, RepeatsHandler handler,
                               Options options = {});
  // Binds a handler that is handed the request's id and the connection and
  // sends exactly one reply itself. A notification of the method is passed
  // over.
  void bind_connection(std::string method, jsonrpc::ParamsRule rule, ConnectionHandler handler);

  // As bind_connection, for a handler of a params record: params that do
  // not read are answered by the table, the handler is called as
  // handler(id, params, out) and sends the one reply itself.
  template <class Params, class Handler>
  void bind_connection(std::string method, Handler handler) {
    bind_connection_gated<Params>(
        std::move(method), [] { return std::expected<bool, jsonrpc::JsonRpcErrorObject>(true); },
        [handler = std::move(handler)](bool, jsonrpc::RequestId id, Params params,
                                       transport::ConnectionSender out) {
          return handler(std::move(id), std::move(params), std::move(out));
        });
  }

  // As bind_connection<Params>, asking for its component first (as
  // bind_gated): the handler is called as handler(component, id, params, out).
  template <class Params, class Gate, class Handler>
  void bind_connection_gated(std::string method, Gate gate, Handler handler) {
    constexpr jsonrpc::ParamsRule rule = jsonrpc::params_rule_of<Params>();
    const std::string name = method;
    bind_connection(std::move(method), rule,
                    [gate = std::move(gate), handler = std::move(handler)](
                        jsonrpc::RequestId id, std::optional<jsonrpc::Value> params,
                        transport::ConnectionSender out) {
                      return serve_gated_connection<Params>(gate, handler, std::move(id),
                                                            std::move(params), std::move(out));
                    });
    note_members(name, jsonrpc::member_names_of<Params>());
  }

  // The number of methods bound.
  std::size_t size() const { return entries_.size(); }

  // The names of the methods bound, sorted.
  std::vector<std::string> methods() const;

  // The methods someone tried to bind a second time (the first binding
  // stays); empty in a core wired as it should be.
  const std::vector<std::string>& rebound() const { return rebound_; }

  // The method's entry, or null when no handler is bound to it.
  const Entry* find(std::string_view method) const;

  // Answers one request of a connection by its entry's kind; exactly one
  // reply is queued for it, by this call or by the task or handler it hands
  // the request to. A task of its own keeps `owner` (what the handlers refer
  // to) alive until it has replied. A method without an entry answers -32601
  // "Method not found: <method>".
  runtime::Awaitable<void> serve(jsonrpc::JsonRpcRequest request, transport::ConnectionSender out,
                                 std::shared_ptr<const void> owner = nullptr) const;

  // Answers a request without a connection (a client's notification, or a
  // caller inside the core): the bound handler's answer, awaited here
  // whatever its kind, or -32601 "Method not found: <method>" for a method
  // without one or one that needs the connection.
  runtime::Awaitable<RequestResult> call(std::string method,
                                         std::optional<jsonrpc::Value> params) const;

  // As call, for a client's notification: methods bound as not answering
  // notifications are passed over as unknown ones.
  runtime::Awaitable<RequestResult> notify(std::string method,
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

  template <class Params, class Handler>
  static runtime::Awaitable<RequestResult> call_typed_seeing_repeats(
      const Handler& handler, std::optional<jsonrpc::Value> params,
      jsonrpc::RepeatedMembers repeated) {
    auto record = jsonrpc::read_params_by_rule<Params>(params);
    if (!record) co_return std::unexpected(std::move(record).error());
    co_return handler(std::move(*record), repeated);
  }

  template <class Params, class Gate, class Handler>
  static runtime::Awaitable<RequestResult> call_gated(const Gate& gate, const Handler& handler,
                                                      std::optional<jsonrpc::Value> params) {
    auto component = gate();
    if (!component) co_return std::unexpected(std::move(component).error());
    auto record = jsonrpc::read_params_by_rule<Params>(params);
    if (!record) co_return std::unexpected(std::move(record).error());
    using Component = typename decltype(component)::value_type;
    if constexpr (std::is_same_v<std::invoke_result_t<const Handler&, Component, Params>,
                                 RequestResult>) {
      co_return handler(std::move(*component), std::move(*record));
    } else {
      auto answering = handler(std::move(*component), std::move(*record));
      auto answer = co_await std::move(answering);
      co_return answer;
    }
  }

  template <class Params, class Gate, class Handler>
  static runtime::Awaitable<void> serve_gated_connection(const Gate& gate, const Handler& handler,
                                                         jsonrpc::RequestId id,
                                                         std::optional<jsonrpc::Value> params,
                                                         transport::ConnectionSender out) {
    auto component = gate();
    if (!component) {
      auto refusing = send_reply(out, std::move(id), std::unexpected(std::move(component).error()));
      co_await std::move(refusing);
      co_return;
    }
    auto record = jsonrpc::read_params_by_rule<Params>(params);
    if (!record) {
      auto refusing = send_reply(out, std::move(id), std::unexpected(std::move(record).error()));
      co_await std::move(refusing);
      co_return;
    }
    auto serving =
        handler(std::move(*component), std::move(id), std::move(*record), std::move(out));
    co_await std::move(serving);
  }

  void add(std::string method, Entry&& entry);
  void note_members(const std::string& method, std::vector<std::string> members);

  struct NameHash : std::hash<std::string_view> {
    using is_transparent = void;
  };
  std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> entries_;
  std::vector<std::string> rebound_;
};

}  // namespace tavolen::core::server
