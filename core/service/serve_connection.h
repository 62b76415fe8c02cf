#pragma once

#include <memory>

#include "core/service/build_service.h"
#include "runtime/executor.h"
#include "transport/connection.h"

namespace tavolen::core::service {

// Serves one client connection until the peer has nothing more to send:
// starts the connection's notification forwarders, then routes each request
// (the method table queues its reply) and hands each notification to the
// request server, whose outcome is dropped. Replies and errors from the
// peer answer nothing the core asked and are dropped.
runtime::Awaitable<void> serve_connection(std::shared_ptr<const Core> core,
                                          transport::Connection connection);

// How a connection came to its serve loop.
struct ServeStart {
  // Its handshake was answered before the core was built (see
  // answer_early_handshake): the boot's upkeep, if left to the connection,
  // starts at once.
  bool handshake_answered = false;
};

// The loop of `serve_connection` on a connection the caller keeps (so the
// caller decides when its queued output is lost). Gives the number of
// requests read, each of which gets exactly one reply.
runtime::Awaitable<std::uint64_t> serve_until_closed(std::shared_ptr<const Core> core,
                                                     transport::Connection& connection,
                                                     ServeStart start = {});

}  // namespace tavolen::core::service
