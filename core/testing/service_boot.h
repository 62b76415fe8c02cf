#pragma once

// Boots the whole core service on a temporary data directory, with Anthropic
// requests going to a fake provider server under a test key, or with no
// model provider at all, the way the service's in-process tests need it.
// Header-only: only tests that link the service include it.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "acp/mailbox_paths.h"
#include "core/credentials/credential_stores.h"
#include "core/error.h"
#include "core/model_client/provider_client.h"
#include "core/service/build_service.h"
#include "core/storage/db.h"
#include "runtime/executor.h"
#include "testing/fake_provider_server.h"
#include "testing/fixed_env.h"

namespace tavolen::testing {

struct BootedService {
  std::shared_ptr<core::service::Core> core;
  // The core's turn machinery.
  std::shared_ptr<core::turn_machinery::TurnMachinery> service;
  std::shared_ptr<core::model_client::ProviderClient> provider;
  core::service::BootSettings settings;
};

// `root` holds the data directory ("data") and the home folder ("home");
// `adjust` may change the settings before the boot.
inline std::expected<BootedService, core::Error> boot_service_against(
    const runtime::Executor& executor, const FakeProviderServer& server,
    const std::filesystem::path& root,
    const std::function<void(core::service::BootSettings&)>& adjust = {}) {
  const auto env = fixed_env({{"ANTHROPIC_API_KEY", "sk-ant-test"},
                              {"ANTHROPIC_BASE_URL", server.base_url()},
                              {"HOME", (root / "home").string()}});
  BootedService booted;
  booted.provider = core::model_client::ProviderClient::create(
      core::credentials::CredentialStores::load(env), env);
  booted.settings.data_dir = root / "data";
  booted.settings.credentials = core::credentials::CredentialStores::load(env);
  booted.settings.agent_mailbox_root = acp::default_root(env);
  if (adjust) adjust(booted.settings);
  auto built = core::service::build_service(executor, booted.provider, booted.settings);
  if (!built) return std::unexpected(built.error());
  booted.core = *built;
  booted.service = booted.core->service;
  return booted;
}

// The whole core on `data_dir` without a model provider (no turn reaches a
// model), the agents' mailboxes in "acp" inside it: for tests of the wiring
// and of what needs no model.
inline std::expected<std::shared_ptr<core::service::Core>, core::Error>
boot_service_without_provider(const runtime::Executor& executor,
                              const std::filesystem::path& data_dir) {
  core::service::BootSettings settings;
  settings.data_dir = data_dir;
  settings.agent_mailbox_root = data_dir / "acp";
  return core::service::build_service(executor, nullptr, std::move(settings));
}

// A connection of its own to the database of a service booted on a data
// directory, for tests that read or write its rows directly (the service
// itself reaches them only through its stores). Throws when it cannot be
// opened, which fails the test that asked.
inline core::storage::Db open_service_database(const core::service::Core& core) {
  const auto& data_dir = core.components.data_dir;
  if (!data_dir) throw std::bad_optional_access();
  return core::storage::Db::open(*data_dir / core::service::kDatabaseFileName).value();
}

}  // namespace tavolen::testing
