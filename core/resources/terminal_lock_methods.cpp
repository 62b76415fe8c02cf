/*
 * Lets the user take and hand back terminals, both as plain functions and as two bound methods
 * that call them and answer null, whether or not anything changed.
 */
#include "core/resources/terminal_lock_methods.h"

#include <utility>

#include "core/resources/user_take.h"
#include "core/server/method_answers.h"
#include "jsonrpc/lenient_mapper.h"

namespace tavolen::core::resources {

void user_take_terminal(SharedResourceRegistry* registry,
                        const ui_context::UiContextStore* context) {
  const auto active = context ? context->active_terminal() : std::nullopt;
  user_take(registry, ResourceId::for_terminal(active.value_or(0)), ResourceKind::Terminal);
}

void user_release_terminal(SharedResourceRegistry* registry) {
  user_hand_back(registry, ResourceKind::Terminal);
}

void bind_terminal_lock_methods(server::MethodTable& methods, TerminalLockDeps deps) {
  // Both handlers share one copy of the deps. It lives as long as either handler, which keeps the
  // objects behind the raw pointers passed below alive.
  auto shared = std::make_shared<const TerminalLockDeps>(std::move(deps));
  methods.bind<jsonrpc::NoParams>("terminal/lock", [shared](jsonrpc::NoParams) {
    user_take_terminal(shared->resources.get(), shared->ui_context.get());
    return server::RequestResult(jsonrpc::Value(nullptr));
  });
  methods.bind<jsonrpc::NoParams>("terminal/unlock", [shared](jsonrpc::NoParams) {
    user_release_terminal(shared->resources.get());
    return server::RequestResult(jsonrpc::Value(nullptr));
  });
}

}  // namespace tavolen::core::resources
