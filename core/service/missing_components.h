#pragma once

#include "core/server/method_table.h"

namespace tavolen::core::service {

// Binds the methods whose components this build does not have yet, each
// answering its component's missing-component error from this one place
// until the component's feature lands and binds them itself: the
// browser-lock store.
void bind_missing_components(server::MethodTable& methods);

}  // namespace tavolen::core::service
