#pragma once

#include <functional>

#include "client/core_client.h"
#include "runtime/executor.h"

namespace tavolen::core::link {

// The consumer of the core's notifications on the application side. It owns
// the stream (and whatever state it captured) and runs as a task of its own
// until the stream ends; the client handle lets it answer the core.
using NotificationPump =
    std::function<runtime::Awaitable<void>(client::NotificationStream, client::CoreClient)>;

// A pump that takes every notification and does nothing with it, so the
// client's channel never backs up while no interface consumes it.
runtime::Awaitable<void> drain_notifications(client::NotificationStream stream,
                                             client::CoreClient client);

}  // namespace tavolen::core::link
