#pragma once

#include "core/server/method_table.h"

namespace tavolen::core::turn_machinery {
class TavolenService;
}  // namespace tavolen::core::turn_machinery

namespace tavolen::core::chat {

// "turn/send" (handed the connection: it answers, then the turn's events
// follow), "turn/cancel", "turn/approve" and "turn/reroute".
void bind_turn_methods(server::MethodTable& methods, const turn_machinery::TavolenService& service);

}  // namespace tavolen::core::chat
