/*
 * Answers the session handshake from data fixed at binding time: "initialize" runs the client's
 * handshake against the stored identity and capabilities, and "initialized" yields a null value.
 */
#include "core/server/session_methods.h"

#include <utility>

#include "core/server/method_answers.h"
#include "jsonrpc/lenient_mapper.h"

namespace tavolen::core::server {

void bind_session_methods(MethodTable& methods, SessionDeps deps) {
  using jsonrpc::Value;
  // The handler owns the moved-in deps, so they outlive this call.
  methods.bind<protocol::InitializeRequestParams>(
      "initialize", [deps = std::move(deps)](const protocol::InitializeRequestParams& params) {
        return RequestResult(protocol::to_json(
            protocol::answer_initialize(params.handshake, deps.server_info, deps.capabilities)));
      });
  methods.bind<jsonrpc::NoParams>("initialized",
                                  [](jsonrpc::NoParams) { return RequestResult(Value()); });
}

}  // namespace tavolen::core::server
