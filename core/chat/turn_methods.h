#pragma once

#include "core/chat/chat_actor.h"
#include "core/server/method_table.h"

namespace tavolen::core::chat {

// "turn/send" (handed the connection: it answers, then the turn's events
// follow), "turn/cancel", "turn/approve" and "turn/reroute".
// Each is handed the chat roots' Deps: the turn machinery a sent message's
// turn runs through (whose turns they cancel and whose approval gate they
// answer), the switch of automatic titling and the components a message is
// routed and filed by.
void bind_turn_methods(server::MethodTable& methods, const ChatDeps& deps);

}  // namespace tavolen::core::chat
