#pragma once

#include <memory>

#include "core/server/method_table.h"

namespace tavolen::core::turn_machinery {
class TavolenService;
}  // namespace tavolen::core::turn_machinery

namespace tavolen::core::chat {

// What the turn methods use: the turn machinery a sent message's turn runs
// through, whose turns they cancel and whose approval gate they answer.
struct TurnMethodDeps {
  std::shared_ptr<turn_machinery::TavolenService> service;
};

// "turn/send" (handed the connection: it answers, then the turn's events
// follow), "turn/cancel", "turn/approve" and "turn/reroute".
void bind_turn_methods(server::MethodTable& methods, const TurnMethodDeps& deps);

}  // namespace tavolen::core::chat
