#pragma once

#include <memory>

#include "core/server/method_table.h"
#include "core/service/tavolen_service.h"
#include "jsonrpc/json_rpc.h"
#include "runtime/executor.h"
#include "transport/connection.h"

namespace tavolen::core::service {

// The settings key of the one continuous conversation's live segment.
inline constexpr const char* kLiveSegmentKey = "one_chat_live_segment";

using server::send_reply;

// Answers one request of a connection through the core's one method table:
// exactly one reply is queued for the request, by the entry itself or by the
// task or connection handler it is handed to ("agent/spawn",
// "agent/result", "fs/previewImage", "auth/setKey" in tasks of their own,
// "turn/send" with the connection); a task lets the serve loop read on
// meanwhile and keeps the service alive until it has replied.
runtime::Awaitable<void> route_request(std::shared_ptr<TavolenService> service,
                                       jsonrpc::JsonRpcRequest request,
                                       transport::ConnectionSender out);

}  // namespace tavolen::core::service
