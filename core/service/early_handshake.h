#pragma once

#include <chrono>

#include "core/server/session_methods.h"
#include "runtime/task.h"
#include "transport/connection.h"

namespace tavolen::core::service {

// Whether the message is the handshake's request, answered before the
// boot's upkeep has run (and, by a host, before the core is built).
bool is_handshake(const jsonrpc::JsonRpcMessage& message);

// Answers a connection's handshake before the core is built: when the first
// message to arrive within `wait` is the "initialize" request, it is taken
// and answered with `identity`, as the core's own table answers it (bad
// params included). Any other first message stays queued for the serve
// loop, and so does the handshake that comes later than `wait`: the boot
// never waits long for a quiet client. True when the handshake was
// answered (its one reply queued).
runtime::Awaitable<bool> answer_early_handshake(transport::Connection& connection,
                                                server::SessionDeps identity,
                                                std::chrono::milliseconds wait);

}  // namespace tavolen::core::service
