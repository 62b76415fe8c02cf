#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/dashboard/dashboard_methods.h"
#include "core/model_client/model_types.h"
#include "core/noise_gate/noise_gate.h"
#include "core/server/components.h"
#include "core/server/dispatcher.h"
#include "core/service/boot_settings.h"
#include "core/storage/db.h"
#include "core/tools/approval_gate.h"
#include "core/turns/turn_registry.h"
#include "jsonrpc/json_rpc.h"
#include "runtime/broadcast.h"
#include "runtime/executor.h"

namespace tavolen::core::model_client {
class ProviderClient;
}  // namespace tavolen::core::model_client

namespace tavolen::core {
using ApprovalGate = tools::ApprovalGate;  // pending tool approvals of interactive turns
}  // namespace tavolen::core

namespace tavolen::core::service {

// A map behind its own lock, shared by handle.
template <class Value>
struct LockedMap {
  std::mutex mutex;
  std::map<std::string, Value> entries;
};

// When the service started: wall-clock milliseconds since the Unix epoch and
// a second value that stays at the smallest signed value until it is set.
struct StartMarker {
  std::uint64_t wall_ms = 0;
  std::atomic<std::int64_t> second{INT64_MIN};
};

// The default settings of every turn: the chat's model, its think mode, the
// output-token limit and the base system instructions.
struct TurnDefaults {
  std::string model;
  std::string think_mode = "high";
  std::uint32_t max_output_tokens = 32000;
  std::optional<std::string> base_instructions;
};

// The service's own notification channel holds this many notifications for
// a slow forwarder before it starts losing the oldest.
inline constexpr std::size_t kServiceEventCapacity = 2048;

// The core service: one value holding every component the core uses,
// built once by the boot with `create` and the `with_*` setters, then only
// read through its shared handle. Each setter stores its component and, where
// the request server needs it too, hands the dispatcher a copy of the handle.
// Components this build does not have are not held at all: their methods
// answer the missing-component error from missing_components.cpp.
class TavolenService {
 public:
  TavolenService(std::string server_name, std::string server_version,
                 credentials::CredentialStores credentials,
                 std::shared_ptr<model_client::ProviderClient> provider, storage::Db db,
                 TurnDefaults turn_context);
  TavolenService(const TavolenService&) = delete;
  TavolenService& operator=(const TavolenService&) = delete;

  // ---- builder setters, called by the boot before the service is shared ----
  TavolenService& with_threads(std::shared_ptr<ThreadStore> threads);
  TavolenService& with_tools(std::shared_ptr<ToolDispatcher> tools,
                             std::vector<model_client::ToolDef> tool_defs);
  TavolenService& with_spaces(std::shared_ptr<SpacesManager> spaces);
  TavolenService& with_projects(std::shared_ptr<ProjectsManager> projects);
  TavolenService& with_workspace(std::shared_ptr<WorkspaceState> workspace);
  TavolenService& with_skills(std::shared_ptr<SkillsManager> skills);
  TavolenService& with_flavors_dir(std::filesystem::path dir);
  TavolenService& with_approvals(std::shared_ptr<ApprovalQueue> queue);
  TavolenService& with_workflows_dir(std::filesystem::path dir);
  TavolenService& with_config(config::Config config);
  TavolenService& with_vault_root(std::filesystem::path root);  // the dispatcher's
  TavolenService& with_memory(std::shared_ptr<SqliteMemoryStore> memory);
  TavolenService& with_stream(std::shared_ptr<StreamStore> stream);
  TavolenService& with_topics(std::shared_ptr<TopicStore> topics);
  TavolenService& with_mcp(std::shared_ptr<McpConnectionManager> mcp);
  TavolenService& with_webview(std::shared_ptr<WebviewBridge> webview);
  TavolenService& with_ui_context(std::shared_ptr<UiContextStore> context);
  TavolenService& with_resources(std::shared_ptr<ResourceRegistry> resources);
  TavolenService& with_data_dir(std::filesystem::path dir);
  TavolenService& with_approval_gate(std::shared_ptr<ApprovalGate> gate);
  // The turns' loop, token table and chat-root mailboxes.
  TavolenService& with_turns(std::shared_ptr<turns::TurnRegistry> turns);
  // The dashboard's stores, whose changes every connection forwards.
  TavolenService& with_dashboard(dashboard::DashboardDeps stores) {
    dashboard_ = std::move(stores);
    return *this;
  }
  // The one method table, for the boot to bind the features' methods.
  server::MethodTable& methods() { return dispatcher_.methods(); }
  // The service's own vault root (the boot sets it beside the dispatcher's).
  void set_vault_root(std::filesystem::path root) { vault_root_ = std::move(root); }
  void set_started_at(std::shared_ptr<StartMarker> marker) { started_at_ = std::move(marker); }
  // Automatic titling of untitled threads by the model: off unless switched on.
  void set_auto_titling(bool on) { auto_titling_.store(on); }
  // Keeps the first weak handle; later calls change nothing.
  void set_self_handle(const std::shared_ptr<TavolenService>& self);

  // ---- reading ----
  const server::Dispatcher& dispatcher() const { return dispatcher_; }
  const storage::Db& db() const { return db_; }
  const TurnDefaults& turn_context() const { return turn_context_; }
  const std::optional<config::Config>& config() const { return config_; }
  const std::optional<std::filesystem::path>& vault_root() const { return vault_root_; }
  const std::shared_ptr<StartMarker>& started_at() const { return started_at_; }
  const std::shared_ptr<ToolDispatcher>& tools() const { return tools_; }
  const std::vector<model_client::ToolDef>& tool_defs() const { return tool_defs_; }
  const std::shared_ptr<ResourceRegistry>& resources() const { return resources_; }
  const std::shared_ptr<UiContextStore>& ui_context() const { return ui_context_; }
  const std::shared_ptr<McpConnectionManager>& mcp() const { return mcp_; }
  const std::shared_ptr<ApprovalQueue>& approvals() const { return approvals_; }
  const std::shared_ptr<WebviewBridge>& webview() const { return webview_; }
  std::shared_ptr<TavolenService> self() const { return self_handle_.lock(); }
  std::weak_ptr<TavolenService> weak_self() const { return self_handle_; }
  const std::shared_ptr<ThreadStore>& threads() const { return threads_; }
  const std::shared_ptr<SqliteMemoryStore>& memory() const { return memory_; }
  const std::shared_ptr<StreamStore>& stream() const { return stream_; }
  const std::shared_ptr<TopicStore>& topics() const { return topics_; }
  const std::shared_ptr<SpacesManager>& spaces() const { return spaces_; }
  const std::shared_ptr<ApprovalGate>& approval_gate() const { return approval_gate_; }
  const std::shared_ptr<model_client::ProviderClient>& provider() const { return provider_; }
  const std::shared_ptr<turns::TurnRegistry>& turns() const { return turns_; }
  const dashboard::DashboardDeps& dashboard() const { return dashboard_; }
  noise_gate::NoiseGate& noise_gate() const { return *noise_gate_; }
  bool auto_titling() const { return auto_titling_.load(); }

  // The service's own notification channel; every connection forwards it.
  runtime::BroadcastReceiver<jsonrpc::JsonRpcNotification> subscribe_events() const {
    return events_.subscribe();
  }
  void publish(jsonrpc::JsonRpcNotification notification) const { events_.send(notification); }

  // Notices of threads whose turn is in flight wait here (the notice lock is
  // taken before the in-flight lock, always).
  LockedMap<std::vector<std::string>>& appended_notices() const { return *appended_notices_; }
  LockedMap<std::uint32_t>& inflight_threads() const { return *inflight_threads_; }
  LockedMap<std::vector<std::string>>& pending_work_cards() const { return *pending_work_cards_; }

 private:
  // Declared from the last field to the first: C++ releases members in
  // reverse declaration order, so the service lets go of its fields in the
  // order below read bottom-up, the request dispatcher first and the
  // pending work cards last.
  std::shared_ptr<LockedMap<std::vector<std::string>>> pending_work_cards_;
  dashboard::DashboardDeps dashboard_;
  std::atomic<bool> auto_titling_{false};
  std::shared_ptr<turns::TurnRegistry> turns_;
  std::shared_ptr<LockedMap<std::vector<std::string>>> appended_notices_;
  std::shared_ptr<LockedMap<std::uint32_t>> inflight_threads_;
  std::unique_ptr<noise_gate::NoiseGate> noise_gate_;
  std::shared_ptr<TopicStore> topics_;
  std::optional<config::Config> config_;
  std::shared_ptr<StreamStore> stream_;
  std::shared_ptr<SqliteMemoryStore> memory_;
  std::shared_ptr<StartMarker> started_at_;
  std::shared_ptr<ApprovalQueue> approvals_;
  std::shared_ptr<McpConnectionManager> mcp_;
  std::weak_ptr<TavolenService> self_handle_;
  bool self_handle_set_ = false;
  // Sending is safe from any thread, so a const service may publish.
  mutable runtime::BroadcastSender<jsonrpc::JsonRpcNotification> events_;
  std::shared_ptr<std::atomic<std::uint64_t>> live_background_agents_;
  std::shared_ptr<ResourceRegistry> resources_;
  std::shared_ptr<UiContextStore> ui_context_;
  std::shared_ptr<WebviewBridge> webview_;
  std::optional<std::filesystem::path> workflows_dir_;
  std::shared_ptr<ApprovalGate> approval_gate_;
  std::shared_ptr<WorkspaceState> workspace_;
  std::shared_ptr<SpacesManager> spaces_;
  std::optional<std::filesystem::path> vault_root_;
  std::vector<model_client::ToolDef> tool_defs_;
  std::shared_ptr<ToolDispatcher> tools_;
  TurnDefaults turn_context_;
  std::shared_ptr<ThreadStore> threads_;
  storage::Db db_;
  std::shared_ptr<model_client::ProviderClient> provider_;
  server::Dispatcher dispatcher_;
};

}  // namespace tavolen::core::service
