#include "core/service/build_service.h"

#include <system_error>
#include <utility>

#include "base/environment.h"
#include "base/try.h"
#include "core/config/config.h"
#include "core/vault/vault.h"

namespace tavolen::core::service {

namespace {

// Setting defaults: only a key that reads as absent is written; a read or
// write failure leaves it for the next boot.
void store_setting_defaults(const config::Config& config) {
  auto stored = config.get(kProactivePostsKey);
  if (stored && !*stored) (void)config.set(kProactivePostsKey, true);
}

std::shared_ptr<StartMarker> start_marker_now() {
  auto marker = std::make_shared<StartMarker>();
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  marker->wall_ms = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  return marker;
}

}  // namespace

// The steps are numbered as the boot runs them; a step whose component has
// not joined the core yet is named where it will stand.
std::expected<std::shared_ptr<TavolenService>, Error> build_service(
    runtime::Executor executor, std::shared_ptr<model_client::ProviderClient> model_client,
    BootSettings settings) {
  (void)executor;  // the MCP start-up task (step 32) will be its first user
  const auto& data_dir = settings.data_dir;
  // 1. The database, shared by every store below. Fatal, and before the
  //    vault is touched.
  auto db = TRY(storage::Db::open(data_dir / kDatabaseFileName));
  // 2. The vault (the transcript folder "sessions" joins with the thread store).
  const auto vault = vault::Vault::in_data_dir(data_dir);
  const auto layout_dir = vault.root / vault::kLayoutDirName;
  // 3. Vault layout migrations: with the vault module's migrations.
  // 4. The vault scaffold. Fatal.
  TRY(vault.scaffold());
  // 5. Browser auto-lock rules: with the browser module.
  // 6. The browser's profile folder; a failure is the browser's to report.
  std::error_code ignored;
  std::filesystem::create_directories(data_dir / kBrowserProfileDirName, ignored);
  // 7. The default turn context.
  TurnDefaults turn_context;
  turn_context.model = settings.model;
  if (!settings.default_system_prompt.empty()) {
    turn_context.base_instructions = settings.default_system_prompt;
  }
  // 8.-14. Tool dispatcher, spaces and projects, workspace,
  //    built-in tools, memory, surfaced notes, episodic backfill: with their
  //    modules.
  // 15. Setting defaults.
  const config::Config config(db);
  store_setting_defaults(config);
  // 16.-34. Stream projection, topic seeding, UI layout (fatal once there),
  //    flavors, mutator/workflow/skill/widget/code-mode/http tools, MCP,
  //    webview bridge, resource ownership, agents, UI context, tool dispatcher
  //    completion, MCP start-up, approval queue, tool definitions: with their
  //    modules.
  // 35. The service.
  auto credentials = settings.credentials ? std::move(*settings.credentials)
                                          : credentials::CredentialStores::load(base::process_env);
  auto service = std::make_shared<TavolenService>(settings.app_name, settings.app_version,
                                                  std::move(credentials), std::move(model_client),
                                                  db, std::move(turn_context));
  // 36. Setters, in the boot's order (absent components are skipped).
  service->with_flavors_dir(vault::flavors_dir_of(vault.root))
      .with_workflows_dir(layout_dir / "workflows")
      .with_config(config)
      .with_vault_root(vault.root);
  service->set_vault_root(vault.root);
  service->with_data_dir(data_dir);
  // 37. The start marker.
  service->set_started_at(start_marker_now());
  // 38. The self handle.
  service->set_self_handle(service);
  // 39. The tool dispatcher's agent spawner and terminal bridge: with them.
  return service;
}

}  // namespace tavolen::core::service
