#pragma once

#include "core/server/method_table.h"

namespace tavolen::core::service {

class TavolenService;

// "turn/send" (handed the connection: it answers, then the turn's events
// follow), "turn/cancel", "turn/approve" and "turn/reroute".
void bind_turn_methods(server::MethodTable& methods, const TavolenService& service);

}  // namespace tavolen::core::service
