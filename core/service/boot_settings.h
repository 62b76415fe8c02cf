#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/change_watch/recursive_watcher.h"
#include "core/credentials/credential_stores.h"
#include "core/storage/read_budget.h"

namespace tavolen::core::service {

// What the host hands the core's boot: where the data lives, which model to
// use by default, the identity the core reports as its server info, and the
// providers' key stores (loaded from the process environment when none are
// given).
struct BootSettings {
  std::filesystem::path data_dir;
  std::string model;
  std::string default_system_prompt;
  std::string app_name = "tavolen-app";
  std::string app_version = "0.1.0";
  std::optional<credentials::CredentialStores> credentials;
  // The agents' task mailbox root; none takes it from the process
  // environment (TAVOLEN_AGENT_BASE_DIR, else HOME).
  std::optional<std::filesystem::path> agent_mailbox_root;
  // How long "turn/send" waits for the topic classifier.
  std::chrono::steady_clock::duration classify_budget = std::chrono::milliseconds(1500);
  // How long a message search may take before it answers "search took too
  // long", and the clock that measures it.
  storage::ReadBudget search_budget{std::chrono::milliseconds(1500)};
  // Whether the boot leaves its upkeep (see build_service) for the serve
  // loop to run once "initialize" is answered: a host whose first answer is
  // timed from its start.
  bool upkeep_after_handshake = false;
  // When a host may answer "initialize" before the rest of the boot: the
  // moment just before it looks for that request, from which its
  // connection's late change watchers report what changed (the client may
  // change files as soon as it is answered, before those watchers exist).
  std::optional<change_watch::ChangeStamp> connection_began;
};

}  // namespace tavolen::core::service
