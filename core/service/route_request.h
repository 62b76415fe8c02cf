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

// Queues the reply to request `id`: a response for a result, an error for an
// error object. A connection already closed drops it.
runtime::Awaitable<void> send_reply(transport::ConnectionSender& out, jsonrpc::RequestId id,
                                    server::RequestResult outcome);

// Answers one request of a connection: the service's own methods (turns,
// agents, approvals of queued tool calls, recall, workflows, ownership,
// appended notices) here, every other one through the request server.
// Exactly one reply is queued for the request, by routing itself or by the
// task it hands the request to ("agent/spawn", "agent/result",
// "fs/previewImage"); such a task lets the serve loop read on meanwhile.
runtime::Awaitable<void> route_request(std::shared_ptr<TavolenService> service,
                                       jsonrpc::JsonRpcRequest request,
                                       transport::ConnectionSender out);

}  // namespace tavolen::core::service
