#pragma once

#include <memory>
#include <optional>

#include "core/chat/chat_actor.h"
#include "core/turn_machinery/turn_machinery.h"
#include "jsonrpc/json_rpc.h"
#include "protocol/threads/turn_params.h"
#include "runtime/executor.h"
#include "transport/connection.h"

namespace tavolen::core::chat {

// Topics whose live thread was active within this time are continued in it.
inline constexpr std::int64_t kTopicThreadReuseMs = 1'209'600'000;  // 14 days

// "turn/send": routes the message into a thread, answers the request with
// {turnId, threadId, routing} and then hands the message to the thread's
// chat-root actor, so the reply precedes every event of the turn.
runtime::Awaitable<void> turn_send(ChatDeps chat, jsonrpc::RequestId id,
                                   protocol::TurnSendParams params,
                                   transport::ConnectionSender out);

}  // namespace tavolen::core::chat
