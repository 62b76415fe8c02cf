/*
 * Builds the core service and lets the boot attach its components. The constructor makes the
 * shared maps, the notification channel and the dispatcher, then binds the methods, so the method
 * table is filled before a component is attached. Each with_* setter returns the service, so calls
 * can be chained; some store the component, some pass it to the dispatcher and some do both. The
 * setters take no lock, so they must be done before other threads use the service.
 */
#include "core/service/tavolen_service.h"

#include <utility>

#include "core/service/appended_notices.h"
#include "core/service/service_methods.h"

namespace tavolen::core::service {

namespace {

// The core announces no opted-out notifications and no agent capability of
// its own; "initialize" adds the agent capabilities when a version is agreed.
protocol::ServerCapabilities built_capabilities() { return protocol::ServerCapabilities{}; }

}  // namespace

// Members are initialised in the order they are declared, which puts the dispatcher last, so the
// body finds everything else ready. Only the sending half of the channel is kept; receivers come
// later from subscribe_events.
TavolenService::TavolenService(std::string server_name, std::string server_version,
                               credentials::CredentialStores credentials,
                               std::shared_ptr<model_client::ProviderClient> provider,
                               storage::Db db, TurnDefaults turn_context)
    : pending_work_cards_(std::make_shared<LockedMap<std::vector<std::string>>>()),
      appended_notices_(std::make_shared<LockedMap<std::vector<std::string>>>()),
      inflight_threads_(std::make_shared<LockedMap<std::uint32_t>>()),
      noise_gate_(std::make_unique<noise_gate::NoiseGate>()),
      events_(runtime::broadcast<jsonrpc::JsonRpcNotification>(runtime::Executor{},
                                                               kServiceEventCapacity)
                  .first),
      live_background_agents_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      turn_context_(std::move(turn_context)),
      db_(std::move(db)),
      provider_(std::move(provider)),
      dispatcher_(std::move(server_name), std::move(server_version), built_capabilities(),
                  std::move(credentials)) {
  // Capturing this works because the dispatcher is a member of the service, and the service can be
  // neither copied nor moved to another address.
  dispatcher_.on_notice_appended([this](const std::string& thread_id, const std::string& text) {
    note_appended_notice(*this, thread_id, text);
  });
  // The components are still null here, so the bind functions may keep the reference but must read
  // components only when a method is called.
  bind_service_methods(dispatcher_.methods(), *this);
}

TavolenService& TavolenService::with_approval_gate(std::shared_ptr<ApprovalGate> gate) {
  approval_gate_ = std::move(gate);
  return *this;
}

TavolenService& TavolenService::with_turns(std::shared_ptr<turns::TurnRegistry> turns) {
  turns_ = std::move(turns);
  return *this;
}

// The member is assigned before the move; the other way round it would be left empty. The setters
// below that store and forward keep the same order.
TavolenService& TavolenService::with_threads(std::shared_ptr<ThreadStore> threads) {
  threads_ = threads;
  dispatcher_.with_threads(std::move(threads));
  return *this;
}

// The dispatcher and its definitions are set together, so that what the model is offered matches
// what can be run.
TavolenService& TavolenService::with_tools(std::shared_ptr<ToolDispatcher> tools,
                                           std::vector<model_client::ToolDef> tool_defs) {
  tools_ = std::move(tools);
  tool_defs_ = std::move(tool_defs);
  return *this;
}

TavolenService& TavolenService::with_spaces(std::shared_ptr<SpacesManager> spaces) {
  spaces_ = spaces;
  dispatcher_.with_spaces(std::move(spaces));
  return *this;
}

// The service keeps no handle of its own, so projects are reached only through the dispatcher.
TavolenService& TavolenService::with_projects(std::shared_ptr<ProjectsManager> projects) {
  dispatcher_.with_projects(std::move(projects));
  return *this;
}

TavolenService& TavolenService::with_workspace(std::shared_ptr<WorkspaceState> workspace) {
  workspace_ = workspace;
  dispatcher_.with_workspace(std::move(workspace));
  return *this;
}

TavolenService& TavolenService::with_skills(std::shared_ptr<SkillsManager> skills) {
  dispatcher_.with_skills(std::move(skills));
  return *this;
}

TavolenService& TavolenService::with_flavors_dir(std::filesystem::path dir) {
  dispatcher_.with_flavors_dir(std::move(dir));
  return *this;
}

TavolenService& TavolenService::with_approvals(std::shared_ptr<ApprovalQueue> queue) {
  approvals_ = queue;
  dispatcher_.with_approvals(std::move(queue));
  return *this;
}

TavolenService& TavolenService::with_workflows_dir(std::filesystem::path dir) {
  workflows_dir_ = dir;
  dispatcher_.with_workflows_dir(std::move(dir));
  return *this;
}

// The service keeps its own copy, not a shared handle, so a new config has to come through this
// setter to reach both sides.
TavolenService& TavolenService::with_config(config::Config config) {
  config_ = config;
  dispatcher_.with_config(std::move(config));
  return *this;
}

// This does not change vault_root(), which stays empty until set_vault_root is called.
TavolenService& TavolenService::with_vault_root(std::filesystem::path root) {
  dispatcher_.with_vault_root(std::move(root));
  return *this;
}

TavolenService& TavolenService::with_memory(std::shared_ptr<SqliteMemoryStore> memory) {
  memory_ = memory;
  dispatcher_.with_memory(std::move(memory));
  return *this;
}

TavolenService& TavolenService::with_stream(std::shared_ptr<StreamStore> stream) {
  stream_ = stream;
  dispatcher_.with_stream(std::move(stream));
  return *this;
}

TavolenService& TavolenService::with_topics(std::shared_ptr<TopicStore> topics) {
  topics_ = topics;
  dispatcher_.with_topics(std::move(topics));
  return *this;
}

TavolenService& TavolenService::with_mcp(std::shared_ptr<McpConnectionManager> mcp) {
  mcp_ = mcp;
  dispatcher_.with_mcp(std::move(mcp));
  return *this;
}

TavolenService& TavolenService::with_webview(std::shared_ptr<WebviewBridge> webview) {
  webview_ = webview;
  dispatcher_.with_webview(std::move(webview));
  return *this;
}

TavolenService& TavolenService::with_ui_context(std::shared_ptr<UiContextStore> context) {
  ui_context_ = context;
  dispatcher_.with_ui_context(std::move(context));
  return *this;
}

// The terminal lock methods, bound earlier, see this handle because they ask for it on each call.
TavolenService& TavolenService::with_resources(std::shared_ptr<ResourceRegistry> resources) {
  resources_ = resources;
  dispatcher_.with_resources(std::move(resources));
  return *this;
}

TavolenService& TavolenService::with_data_dir(std::filesystem::path dir) {
  dispatcher_.with_data_dir(std::move(dir));
  return *this;
}

// Kept as a weak handle, since a strong one would make the service own itself and never be freed.
void TavolenService::set_self_handle(const std::shared_ptr<TavolenService>& self) {
  // The flag, not the handle, tells whether it was set: an expired or null weak handle looks like
  // an unset one. Even a first call with null counts, and a second is ignored.
  if (self_handle_set_) return;
  self_handle_ = self;
  self_handle_set_ = true;
}

}  // namespace tavolen::core::service
