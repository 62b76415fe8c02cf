#pragma once

#include <expected>
#include <memory>

#include "client/core_client.h"
#include "core/error.h"
#include "core/link/join_client.h"
#include "core/link/notification_pump.h"
#include "core/service/boot_settings.h"
#include "runtime/executor.h"

namespace tavolen::core::model_client {
class ProviderClient;
}  // namespace tavolen::core::model_client

namespace tavolen::core::link {

// Boots the core in this process and joins it to a new client through an
// in-memory pipe: the core's serve loop on one end, the client on the other,
// and `pump` consuming the client's notifications. Runs the whole boot on the
// calling thread and never suspends; must run inside the runtime of
// `executor`. On a boot failure the boot's error is returned (its text is
// what the shell shows), `pump` and the state it holds are released, and
// nothing is started.
//
// `around_serve`, when given, receives the core's serving side and returns
// the one the pipe gets: a seam through which a host under test can add to
// what the core sends (it must still run the core's side to its end).
using ServeWrapper = std::function<ServeTask(ServeTask)>;
runtime::Awaitable<std::expected<client::CoreClient, Error>> start_core_link(
    runtime::Executor executor, std::shared_ptr<model_client::ProviderClient> model_client,
    service::BootSettings settings, NotificationPump pump = drain_notifications,
    ServeWrapper around_serve = {});

}  // namespace tavolen::core::link
