#include "core/places/ui_context_methods.h"

#include <optional>
#include <utility>

#include "core/server/method_answers.h"

namespace tavolen::core::places {

void bind_ui_context_methods(server::MethodTable& methods, UiContextDeps deps) {
  using jsonrpc::Value;
  methods.bind_raw("ui_context/set", jsonrpc::ParamsRule::kOptional,
                   [deps = std::move(deps)](std::optional<Value> params) {
                     if (params) {
                       if (deps.interface_context) deps.interface_context->merge(*params);
                       deps.place.follow_active_editor();
                       deps.ownership.sync_active_file();
                     }
                     return server::answered(Value(nullptr));
                   });
}

}  // namespace tavolen::core::places
