/*
 * Keeps the map from method names to handlers and answers requests through it. Each way of binding
 * ends in add, which stores an Entry; serve looks the entry up and lets its kind decide who awaits
 * the handler and who sends the reply, while call and notify return the outcome to a caller that
 * has no connection. The map has no lock, so binding must not overlap with lookups from another
 * thread.
 */
#include "core/server/method_table.h"

#include <algorithm>
#include <cassert>

#include "core/error.h"
#include "runtime/task.h"

namespace tavolen::core::server {

namespace {

// One error for three cases: a name without an entry, a connection method reached through call,
// and a notification the method does not take.
RequestResult method_not_found(std::string method) {
  return std::unexpected(to_error_object(Error::method_not_found(std::move(method))));
}

// The body of a detached task, which can outlive the serve call that started it, so everything is
// taken by value and lives in the coroutine's frame. The handler must stay there while it is
// awaited, since the typed wrappers refer to the callable stored inside it. The owner is unused
// but keeps what the handlers refer to alive until the reply is queued.
runtime::Awaitable<void> answer_and_reply(MethodTable::RawHandler handler,
                                          jsonrpc::JsonRpcRequest request,
                                          transport::ConnectionSender out,
                                          [[maybe_unused]] std::shared_ptr<const void> owner) {
  auto answering = handler(std::move(request.params));
  auto outcome = co_await std::move(answering);
  auto sending = send_reply(out, std::move(request.id), std::move(outcome));
  co_await std::move(sending);
}

// The handler that answers `request`: a handler that sees repeats is handed
// the ones the request's text held.
MethodTable::RawHandler handler_for(const MethodTable::Entry& entry,
                                    jsonrpc::RepeatedMembers repeated) {
  // Returns a copy, or a closure with its own copies, so the result does not depend on the entry
  // afterwards.
  if (!entry.repeats_handler) return entry.handler;
  return [handler = entry.repeats_handler, repeated = std::move(repeated)](
             std::optional<jsonrpc::Value> params) { return handler(std::move(params), repeated); };
}

}  // namespace

// Borrows the sender, so the caller must keep it alive until this has been awaited; the callers
// here hold it in their own frames.
runtime::Awaitable<void> send_reply(transport::ConnectionSender& out, jsonrpc::RequestId id,
                                    RequestResult outcome) {
  jsonrpc::JsonRpcMessage reply =
      outcome
          ? jsonrpc::JsonRpcMessage(jsonrpc::JsonRpcResponse{std::move(id), std::move(*outcome)})
          : jsonrpc::JsonRpcMessage(
                jsonrpc::JsonRpcError{std::move(id), std::move(outcome).error()});
  auto sending = out.send(std::move(reply));
  // A closed connection cannot be told; the work done stays done.
  const auto sent = co_await std::move(sending);
  (void)sent;
}

void MethodTable::add(std::string method, Entry&& entry) {
  // The name is copied in as the key because it is needed again below if the insertion is refused.
  // On a duplicate the first entry stays untouched.
  const auto [where, added] = entries_.try_emplace(method, std::move(entry));
  // Recorded before the assert, so a build with asserts compiled out still shows the duplicate in
  // rebound().
  if (!added) rebound_.push_back(std::move(method));
  assert(added && "a method is bound once");
}

// The typed binds call this even after add refused a second binding, so a list already noted is
// kept.
void MethodTable::note_members(const std::string& method, std::vector<std::string> members) {
  const auto found = entries_.find(method);
  if (found != entries_.end() && !found->second.members) found->second.members = std::move(members);
}

void MethodTable::bind_raw(std::string method, jsonrpc::ParamsRule rule, RawHandler handler,
                           Options options) {
  // The values follow the field order of Entry; the empty ones are the connection handler, the
  // members and the repeats handler.
  add(std::move(method),
      Entry{rule, options.kind, options.notifications, std::move(handler), {}, {}, {}});
}

void MethodTable::bind_raw_seeing_repeats(std::string method, jsonrpc::ParamsRule rule,
                                          RepeatsHandler handler, Options options) {
  // Fills the ordinary handler slot too, because call uses that one and has no request text to
  // find repeats in. It copies the handler, which is moved into the entry below.
  RawHandler plain = [handler](std::optional<jsonrpc::Value> params) {
    return handler(std::move(params), jsonrpc::RepeatedMembers{});
  };
  add(std::move(method),
      Entry{
          rule, options.kind, options.notifications, std::move(plain), {}, {}, std::move(handler)});
}

// The ordinary handler stays empty for this kind, so call has to turn it away, and kIgnored makes
// notify do the same.
void MethodTable::bind_connection(std::string method, jsonrpc::ParamsRule rule,
                                  ConnectionHandler handler) {
  add(std::move(method), Entry{rule,
                               AnswerKind::kConnection,
                               NotificationUse::kIgnored,
                               {},
                               std::move(handler),
                               {},
                               {}});
}

std::vector<std::string> MethodTable::methods() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) names.push_back(name);
  // The hash map's order is unspecified; sorting makes the list stable.
  std::sort(names.begin(), names.end());
  return names;
}

const MethodTable::Entry* MethodTable::find(std::string_view method) const {
  // The transparent hash and comparison let a string_view be looked up without building a string.
  const auto found = entries_.find(method);
  return found == entries_.end() ? nullptr : &found->second;
}

runtime::Awaitable<void> MethodTable::serve(jsonrpc::JsonRpcRequest request,
                                            transport::ConnectionSender out,
                                            std::shared_ptr<const void> owner) const {
  const Entry* entry = find(request.method);
  if (entry == nullptr) {
    auto sending =
        send_reply(out, std::move(request.id), method_not_found(std::move(request.method)));
    co_await std::move(sending);
    co_return;
  }
  switch (entry->kind) {
    case AnswerKind::kConnection: {
      // The sender is given away here, so the reply is left entirely to the handler.
      auto handling = entry->connection_handler(std::move(request.id), std::move(request.params),
                                                std::move(out));
      co_await std::move(handling);
      co_return;
    }
    case AnswerKind::kOwnTask: {
      const runtime::Executor executor = co_await boost::asio::this_coro::executor;
      // The repeats must be taken out before the request itself is moved into the task on the next
      // line.
      RawHandler handler = handler_for(*entry, std::move(request.repeated_in_params));
      runtime::spawn(executor, answer_and_reply(std::move(handler), std::move(request),
                                                std::move(out), std::move(owner)))
          .detach();
      // Returns without waiting for the task, so its reply may be queued after those of later
      // requests.
      co_return;
    }
    case AnswerKind::kOnTheLoop: {
      // Awaited here, so the entry (this table's) outlives the call: its
      // handler is called in place, not copied.
      auto answering = entry->repeats_handler
                           ? entry->repeats_handler(std::move(request.params),
                                                    std::move(request.repeated_in_params))
                           : entry->handler(std::move(request.params));
      auto outcome = co_await std::move(answering);
      auto sending = send_reply(out, std::move(request.id), std::move(outcome));
      co_await std::move(sending);
      co_return;
    }
  }
}

runtime::Awaitable<RequestResult> MethodTable::call(std::string method,
                                                    std::optional<jsonrpc::Value> params) const {
  const Entry* entry = find(method);
  // A connection entry has an empty handler, and calling an empty std::function throws.
  if (entry == nullptr || entry->kind == AnswerKind::kConnection) {
    co_return method_not_found(std::move(method));
  }
  auto answering = entry->handler(std::move(params));
  auto answer = co_await std::move(answering);
  co_return answer;
}

runtime::Awaitable<RequestResult> MethodTable::notify(std::string method,
                                                      std::optional<jsonrpc::Value> params) const {
  const Entry* entry = find(method);
  // An unknown name passes this check and gets the same error from call.
  if (entry != nullptr && entry->notifications == NotificationUse::kIgnored) {
    co_return method_not_found(std::move(method));
  }
  auto calling = call(std::move(method), std::move(params));
  auto answer = co_await std::move(calling);
  co_return answer;
}

}  // namespace tavolen::core::server
