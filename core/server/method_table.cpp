#include "core/server/method_table.h"

#include <cassert>

#include "core/error.h"

namespace tavolen::core::server {

void MethodTable::bind_raw(std::string method, jsonrpc::ParamsRule rule, RawHandler handler) {
  [[maybe_unused]] const bool added =
      entries_.try_emplace(std::move(method), Entry{rule, std::move(handler)}).second;
  assert(added && "a method is bound once");
}

const MethodTable::Entry* MethodTable::find(std::string_view method) const {
  const auto found = entries_.find(method);
  return found == entries_.end() ? nullptr : &found->second;
}

runtime::Awaitable<RequestResult> MethodTable::call(std::string method,
                                                    std::optional<jsonrpc::Value> params) const {
  const Entry* entry = find(method);
  if (entry == nullptr) {
    co_return std::unexpected(to_error_object(Error::method_not_found(std::move(method))));
  }
  auto answering = entry->handler(std::move(params));
  auto answer = co_await std::move(answering);
  co_return answer;
}

}  // namespace tavolen::core::server
