#pragma once

#include <functional>

#include "client/core_client.h"
#include "core/link/notification_pump.h"
#include "runtime/executor.h"
#include "transport/connection.h"

namespace tavolen::core::link {

// Bytes each direction of the in-process pipe buffers.
inline constexpr std::size_t kLinkPipeBufferBytes = 65536;

// The serving side of the pipe: runs over the core's connection until it
// ends, then releases it.
using ServeTask = std::function<runtime::Awaitable<void>(transport::Connection)>;

// Joins a client to a serving side through a new in-memory pipe: starts
// `serve` on one end, connects the client on the other, starts `pump` with
// the client's notification stream and returns a client handle. Never
// suspends; what it starts runs on `executor`, and nothing of it is kept.
client::CoreClient join_client(const runtime::Executor& executor, ServeTask serve,
                               NotificationPump pump);

}  // namespace tavolen::core::link
