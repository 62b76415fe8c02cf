#pragma once

#include "core/server/method_table.h"

namespace tavolen::core::service {

class TavolenService;

// Binds the methods of the service's own features into the core's one
// method table, beside the request server's: turns, the model choice,
// recall, resource ownership, appended notices and the methods of
// components this build does not have yet. Their handlers refer to the
// service, which holds the table.
void bind_service_methods(server::MethodTable& methods, TavolenService& service);

}  // namespace tavolen::core::service
