#pragma once

#include <expected>
#include <memory>

#include "core/error.h"
#include "core/service/boot_settings.h"
#include "core/service/tavolen_service.h"
#include "runtime/executor.h"

namespace tavolen::core::model_client {
class ProviderClient;
}  // namespace tavolen::core::model_client

namespace tavolen::core::service {

// The database file inside the data directory.
inline constexpr const char* kDatabaseFileName = "tavolen.db";

// Boots the core on `settings.data_dir`: opens the database first (and stops
// with its error), lays down the vault, and wires the service. A plain call
// that never suspends; tasks the core needs are started on `executor`. On
// failure nothing of the core is left running.
std::expected<std::shared_ptr<TavolenService>, Error> build_service(
    runtime::Executor executor, std::shared_ptr<model_client::ProviderClient> model_client,
    BootSettings settings);

}  // namespace tavolen::core::service
