#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/credentials/credential_stores.h"
#include "core/desktop_open/desktop_opener.h"
#include "core/model_client/key_check.h"
#include "core/server/components.h"
#include "core/server/file_preview.h"
#include "core/server/method_table.h"
#include "jsonrpc/record_reader.h"
#include "protocol/session/initialize.h"
#include "runtime/executor.h"

namespace tavolen::core::server {

// What an accessor hands out: the component, or the -32603 error naming it.
template <class T>
using Component = std::expected<T, jsonrpc::JsonRpcErrorObject>;

// The core's request server: its view of the service's components and the
// core's one method table, holding the 57 methods it answers beside those
// the composition root binds for the service's own features. The credential stores are always
// there; every other component is optional, filled by the service's setters
// at boot, and its accessor answers -32603 with a fixed message naming the
// component while it is absent. The table's handlers refer to the
// dispatcher, so it stays where it was built.
class Dispatcher {
 public:
  Dispatcher(std::string server_name, std::string server_version,
             protocol::ServerCapabilities capabilities, credentials::CredentialStores credentials);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  const std::string& server_name() const { return server_info_.name; }
  const std::string& server_version() const { return server_info_.version; }
  const protocol::ServerCapabilities& capabilities() const { return capabilities_; }
  // Asks a provider whether it takes a key ("auth/setKey").
  const model_client::KeyCheck& key_check() const { return key_check_; }
  const MethodTable& methods() const { return methods_; }
  // The one table of the core: the composition root binds the methods of
  // the features outside the request server here, next to its own.
  MethodTable& methods() { return methods_; }

  // What else happens once a notice is in a thread's transcript
  // ("thread/append_notice"); set by the composition root.
  using NoticeAppended = std::function<void(const std::string& thread_id, const std::string& text)>;
  void on_notice_appended(NoticeAppended recorder) { notice_appended_ = std::move(recorder); }
  void notice_appended(const std::string& thread_id, const std::string& text) const {
    if (notice_appended_) notice_appended_(thread_id, text);
  }

  // Answers one request. Methods outside the table fail with -32601
  // "Method not found: <method>".
  runtime::Awaitable<RequestResult> handle_request(std::string method,
                                                   std::optional<jsonrpc::Value> params) const {
    return methods_.call(std::move(method), std::move(params));
  }

  // ---- accessors: the component or its missing-component error ----
  Component<std::shared_ptr<ThreadStore>> threads() const;
  Component<std::shared_ptr<SpacesManager>> spaces() const;
  Component<std::shared_ptr<ProjectsManager>> projects() const;
  Component<std::shared_ptr<SkillsManager>> skills() const;
  Component<std::filesystem::path> vault_root() const;
  Component<std::shared_ptr<SqliteMemoryStore>> memory() const;
  Component<std::shared_ptr<ApprovalQueue>> approvals() const;
  Component<config::Config> config() const;
  Component<std::shared_ptr<StreamStore>> stream() const;
  Component<std::shared_ptr<TopicStore>> topics() const;
  Component<std::shared_ptr<McpConnectionManager>> mcp() const;
  Component<std::filesystem::path> data_dir() const;
  const credentials::CredentialStores& credentials() const { return credentials_; }
  // The components read without an error of their own.
  const std::shared_ptr<WorkspaceState>& workspace() const { return workspace_; }
  const std::shared_ptr<ResourceRegistry>& resources() const { return resources_; }
  const std::shared_ptr<UiContextStore>& ui_context() const { return ui_context_; }
  const std::shared_ptr<WebviewBridge>& webview() const { return webview_; }
  // What hands files to the desktop's programs and renders their previews.
  const std::shared_ptr<desktop_open::DesktopOpener>& desktop_opener() const {
    return desktop_opener_;
  }
  const PreviewRenderer& preview_renderer() const { return preview_renderer_; }

  // ---- the service's setters fill these once, at boot ----
  void with_threads(std::shared_ptr<ThreadStore> store) { threads_ = std::move(store); }
  void with_spaces(std::shared_ptr<SpacesManager> spaces) { spaces_ = std::move(spaces); }
  void with_projects(std::shared_ptr<ProjectsManager> projects) { projects_ = std::move(projects); }
  void with_skills(std::shared_ptr<SkillsManager> skills) { skills_ = std::move(skills); }
  void with_flavors_dir(std::filesystem::path dir) { flavors_dir_ = std::move(dir); }
  void with_approvals(std::shared_ptr<ApprovalQueue> queue) { approvals_ = std::move(queue); }
  void with_workflows_dir(std::filesystem::path dir) { workflows_dir_ = std::move(dir); }
  void with_config(config::Config config) { config_ = std::move(config); }
  void with_vault_root(std::filesystem::path root) { vault_root_ = std::move(root); }
  void with_memory(std::shared_ptr<SqliteMemoryStore> memory) { memory_ = std::move(memory); }
  void with_stream(std::shared_ptr<StreamStore> stream) { stream_ = std::move(stream); }
  void with_topics(std::shared_ptr<TopicStore> topics) { topics_ = std::move(topics); }
  void with_mcp(std::shared_ptr<McpConnectionManager> mcp) { mcp_ = std::move(mcp); }
  void with_webview(std::shared_ptr<WebviewBridge> webview) { webview_ = std::move(webview); }
  void with_ui_context(std::shared_ptr<UiContextStore> context) {
    ui_context_ = std::move(context);
  }
  void with_resources(std::shared_ptr<ResourceRegistry> resources) {
    resources_ = std::move(resources);
  }
  void with_workspace(std::shared_ptr<WorkspaceState> workspace) {
    workspace_ = std::move(workspace);
  }
  void with_data_dir(std::filesystem::path dir) { data_dir_ = std::move(dir); }
  // The desktop's opener (GIO) and the renderer beside the executable are
  // there from the start; tests put their own in place.
  void with_desktop_opener(std::shared_ptr<desktop_open::DesktopOpener> opener) {
    desktop_opener_ = std::move(opener);
  }
  void with_preview_renderer(PreviewRenderer renderer) { preview_renderer_ = std::move(renderer); }

  // ---- operations the method families share ----
  // The path guard of the file methods: the absolute, lexically normalised
  // path for a requested text, confined to the vault root and the folders of
  // the spaces; -32602 with the refusal's text otherwise.
  Component<std::filesystem::path> fs_resolve(std::string_view path) const;
  // Rebuilds the global workspace scope from the active place, when the
  // server has the workspace, the vault root and the spaces manager.
  void resync_workspace() const;
  // Lets the active space and project follow the file the user's editor
  // shows, then rebuilds the workspace scope (after "ui_context/set").
  void sync_project_scope_from_ui_context() const;

  // ---- the user's ownership of the file its editor shows ----
  // The active editor's path as the guard resolves it; none when the
  // interface reported none or the guard refuses it.
  std::optional<std::filesystem::path> active_editor_file() const;
  // Whether `path` is the active editor's file (equal byte for byte, or
  // component by component).
  bool is_active_editor_file(const std::filesystem::path& path) const;
  // A shared file the agents keep: inside a ".tavolen" folder, with
  // frontmatter whose `agent_managed` is the boolean true.
  static bool is_shared_agent_managed(const std::filesystem::path& path, std::string_view content);
  // The user becomes the file's owner, over any agent that held it. Without
  // a resource registry nothing happens.
  void user_take_file(const std::filesystem::path& path) const;
  // After the interface reported what it shows: the user keeps at most the
  // active editor's file (unless it is a shared agent-managed one) and hands
  // back every other file it held; the active file is taken only when
  // nobody owns it.
  void user_sync_active_file() const;

 private:
  void bind_methods();
  void bind_settings_methods();
  void bind_thread_methods();
  void bind_file_methods();
  void bind_place_methods();
  void bind_approval_methods();
  void bind_control_methods();
  void bind_layout_methods();

  RequestResult command_result(const std::optional<jsonrpc::Value>& params) const;
  RequestResult ui_context_set(const std::optional<jsonrpc::Value>& params) const;

  protocol::ServerInfo server_info_;
  protocol::ServerCapabilities capabilities_;
  model_client::KeyCheck key_check_;
  credentials::CredentialStores credentials_;
  std::shared_ptr<ThreadStore> threads_;
  std::shared_ptr<SpacesManager> spaces_;
  std::shared_ptr<ProjectsManager> projects_;
  std::shared_ptr<SkillsManager> skills_;
  std::optional<std::filesystem::path> flavors_dir_;
  std::optional<std::filesystem::path> vault_root_;
  std::shared_ptr<SqliteMemoryStore> memory_;
  std::shared_ptr<ApprovalQueue> approvals_;
  std::optional<config::Config> config_;
  std::shared_ptr<StreamStore> stream_;
  std::shared_ptr<TopicStore> topics_;
  std::shared_ptr<WorkspaceState> workspace_;
  std::shared_ptr<ResourceRegistry> resources_;
  std::shared_ptr<UiContextStore> ui_context_;
  std::shared_ptr<McpConnectionManager> mcp_;
  std::shared_ptr<WebviewBridge> webview_;
  std::optional<std::filesystem::path> workflows_dir_;
  std::optional<std::filesystem::path> data_dir_;
  std::shared_ptr<desktop_open::DesktopOpener> desktop_opener_;
  PreviewRenderer preview_renderer_;
  NoticeAppended notice_appended_;
  MethodTable methods_;
};

}  // namespace tavolen::core::server
