/*
 * Fills the one method table with the service's groups of methods, one bind call per group, while
 * the TavolenService constructor is still running.
 */
#include "core/service/service_methods.h"

#include "core/server/terminal_lock_methods.h"
#include "core/service/appended_notices.h"
#include "core/service/missing_components.h"
#include "core/service/model_choice.h"
#include "core/service/ownership_snapshot.h"
#include "core/service/recall_methods.h"
#include "core/service/tavolen_service.h"
#include "core/service/turn_methods.h"

namespace tavolen::core::service {

void bind_service_methods(server::MethodTable& methods, TavolenService& service) {
  bind_turn_methods(methods, service);
  bind_model_methods(methods, service);
  bind_recall_methods(methods, service);
  bind_ownership_methods(methods, service);
  // Binding runs before the boot sets these components, so the lambdas fetch them when called;
  // handles taken here would stay null.
  server::bind_terminal_lock_methods(methods,
                                     {.resources = [&service] { return service.resources(); },
                                      .ui_context = [&service] { return service.ui_context(); }});
  bind_missing_components(methods);
}

}  // namespace tavolen::core::service
