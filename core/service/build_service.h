#pragma once

#include <expected>
#include <memory>
#include <utility>

#include "core/error.h"
#include "core/server/method_table.h"
#include "core/server/notification_sources.h"
#include "core/server/session_methods.h"
#include "core/service/boot_settings.h"
#include "core/service/core_components.h"
#include "core/storage/db.h"
#include "core/sub_agents/sub_agents.h"
#include "core/turn_machinery/turn_machinery.h"
#include "core/vault/vault.h"
#include "runtime/deferred_work.h"
#include "runtime/executor.h"

namespace tavolen::core::model_client {
class ProviderClient;
}  // namespace tavolen::core::model_client

namespace tavolen::core::service {

// The database file inside the data directory.
inline constexpr const char* kDatabaseFileName = "tavolen.db";
// The transcripts of the thread store, under the data directory.
inline constexpr const char* kSessionsDirName = "sessions";
// The layout's snapshot files, under the data directory.
inline constexpr const char* kUiLayoutSnapshotDir = "snapshots/ui_layout";
// The embedded browser keeps its profile here, under the data directory.
inline constexpr const char* kBrowserProfileDirName = "browser-profile";

// The core as the boot leaves it: the turn machinery, the components each
// feature's Deps are taken from, and the one method table and notification
// sources each connection is served from. Held behind one shared handle,
// which a connection keeps while it is served; the table's handlers hold
// what their Deps name, never the core itself.
struct Core {
  Core(std::shared_ptr<turn_machinery::TurnMachinery> service, CoreComponents components,
       server::SessionDeps identity)
      : service(std::move(service)),
        components(std::move(components)),
        identity(std::move(identity)) {}
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // The turn machinery, as the sub-agents are still handed it.
  std::shared_ptr<turn_machinery::TurnMachinery> service;
  // Every component the boot made, each held once. Declared after the
  // machinery, so released before it: the components go first, then the
  // machinery's own parts.
  CoreComponents components;
  // The identity and capabilities "initialize" answers with.
  server::SessionDeps identity;
  // The sub-agents the core runs: their slots, tokens and task handles,
  // shared by the agent methods and the agent tools.
  std::shared_ptr<sub_agents::SubAgents> sub_agents =
      std::make_shared<sub_agents::SubAgents>(sub_agents::service_sub_agent_turn());
  // Whether the chat roots have the model title untitled threads.
  std::shared_ptr<chat::AutoTitling> auto_titling = std::make_shared<chat::AutoTitling>();
  // The boot's upkeep (leftovers removed, defaults seeded, backfills): done
  // by the boot, unless the host asked for it after the handshake; then the
  // connection's serve loop runs it, and every message but "initialize"
  // waits for it.
  std::shared_ptr<runtime::DeferredWork> upkeep;

  // What the chat roots and the sub-agents are handed.
  chat::ChatDeps chat() const;
  sub_agents::SubAgentDeps sub_agent_work() const;
  // Declared last, so released first: their handlers refer to the rest.
  // What each connection forwards as notifications, in the order its
  // forwarders start.
  server::NotificationSources notifications;
  server::MethodTable methods;
};

// The turn machinery over the components, as the boot makes it and a core
// built by hand does: what its turns read is taken from the components; its
// tools, pipeline, approval gate and turns are set afterwards.
std::shared_ptr<turn_machinery::TurnMachinery> turn_machinery_over(
    const CoreComponents& components, std::shared_ptr<model_client::ProviderClient> provider,
    const storage::Db& db, turn_machinery::TurnDefaults turn_defaults);

// The identity and capabilities "initialize" answers with, from the boot's
// settings: the core's `identity`, known before the core is built.
server::SessionDeps boot_identity(const BootSettings& settings);

// What the rest of a boot stands on, laid first: the database open and
// brought to the current schema, the vault's tree, the dashboard's layout
// seeded. Every step of a boot that can fail it is here, so that a host may
// answer the handshake once the foundation stands and build the rest after.
struct BootFoundation {
  storage::Db db;
  vault::Vault vault;
};

// Lays the foundation on `settings.data_dir`: the database (fatal), older
// vault layouts migrated, the vault scaffold (fatal), the dashboard's
// default layout (fatal).
std::expected<BootFoundation, Error> lay_boot_foundation(const BootSettings& settings);

// Boots the core on `settings.data_dir`, step by step in a fixed order:
// the foundation, the service and its components, then the upkeep (the
// browser profile folder, the default settings and flavors, leftovers
// removed, backfills), which `settings.upkeep_after_handshake` leaves to the
// core's `upkeep`. A fatal step's error stops the boot unchanged (what
// earlier steps made stays); every other step's failure is logged or
// ignored. A plain call that never suspends; tasks the core needs are
// started on `executor`.
std::expected<std::shared_ptr<Core>, Error> build_service(
    runtime::Executor executor, std::shared_ptr<model_client::ProviderClient> model_client,
    BootSettings settings);

// The boot after its foundation, laid for the same settings: build_service
// is lay_boot_foundation and then this, whose steps cannot fail.
std::shared_ptr<Core> build_service_on(BootFoundation foundation, runtime::Executor executor,
                                       std::shared_ptr<model_client::ProviderClient> model_client,
                                       BootSettings settings);

// Binds every method the core answers into the core's table, each feature
// with the Deps it names, taken from the turn machinery and the components:
// the composition root's one line a feature. Called once, by build_service
// (or a test that builds a core by hand).
void bind_core_methods(Core& core);

// Adds every feature's notification sources to the core, each with the Deps
// it names, in the order each connection starts their forwarders; the
// service's own notifications always among them. Called once, by
// build_service, with the settings' `connection_began` (the moment the late
// change watchers count from, when a host gave one).
void forward_core_notifications(Core& core,
                                std::optional<change_watch::ChangeStamp> connection_began);

}  // namespace tavolen::core::service
