#include "core/resources/terminal_lock_methods.h"

#include <utility>

#include "core/resources/user_take.h"
#include "core/server/method_answers.h"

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
  auto shared = std::make_shared<const TerminalLockDeps>(std::move(deps));
  methods.bind_raw("terminal/lock", jsonrpc::ParamsRule::kOptional,
                   [shared](std::optional<jsonrpc::Value>) {
                     user_take_terminal(shared->resources.get(), shared->ui_context.get());
                     return server::answered(jsonrpc::Value(nullptr));
                   });
  methods.bind_raw("terminal/unlock", jsonrpc::ParamsRule::kOptional,
                   [shared](std::optional<jsonrpc::Value>) {
                     user_release_terminal(shared->resources.get());
                     return server::answered(jsonrpc::Value(nullptr));
                   });
}

}  // namespace tavolen::core::resources
