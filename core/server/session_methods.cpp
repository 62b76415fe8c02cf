#include "core/server/session_methods.h"

#include <utility>

#include "core/server/method_answers.h"

namespace tavolen::core::server {

void bind_session_methods(MethodTable& methods, SessionDeps deps) {
  using jsonrpc::Value;
  methods.bind_raw(
      "initialize", jsonrpc::ParamsRule::kOptional,
      [deps = std::move(deps)](std::optional<Value> params) {
        return answered(protocol::handle_initialize(params, deps.server_info, deps.capabilities));
      });
  methods.bind_raw("initialized", jsonrpc::ParamsRule::kOptional,
                   [](std::optional<Value>) { return answered(Value()); });
}

}  // namespace tavolen::core::server
