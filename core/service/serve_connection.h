#pragma once

#include <cstdint>
#include <memory>

#include "core/service/tavolen_service.h"
#include "transport/connection.h"

namespace tavolen::core::service {

// Serves one connection until it yields no more messages, then releases the
// connection and its share of the service. Requests are handled one at a
// time, each answered with exactly one reply before the next message is
// taken; notifications from the client are handled and never answered;
// replies sent by the client are ignored. Nothing is reported to the starter.
runtime::Awaitable<void> serve_connection(std::shared_ptr<TavolenService> service,
                                          transport::Connection connection);

// The loop of `serve_connection` on a connection the caller keeps. Gives the
// number of replies queued for the peer, so that a host which must see them
// written before it exits knows how many to wait for.
runtime::Awaitable<std::uint64_t> serve_until_closed(const TavolenService& service,
                                                     transport::Connection& connection);

}  // namespace tavolen::core::service
