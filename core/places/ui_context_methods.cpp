/*
 * Registers the handler that passes an interface report to the context store and then to the two
 * followers.
 */
#include "core/places/ui_context_methods.h"

#include <optional>
#include <utility>

#include "core/server/method_answers.h"
#include "protocol/ui_context/ui_context_params.h"

namespace tavolen::core::places {

void bind_ui_context_methods(server::MethodTable& methods, UiContextDeps deps) {
  methods.bind<protocol::UiContextSetParams>(
      "ui_context/set", [deps = std::move(deps)](const protocol::UiContextSetParams& params) {
        if (params.report) {
          // Must come before the two calls below: neither is handed the report, and ownership
          // looks up the editor in this store.
          if (deps.interface_context) deps.interface_context->merge(*params.report);
          deps.place.follow_active_editor();
          deps.ownership.sync_active_file();
        }
        return server::RequestResult(jsonrpc::Value(nullptr));
      });
}

}  // namespace tavolen::core::places
