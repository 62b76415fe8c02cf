/*
 * Builds the request server and gives its method families checked access to the components. The
 * constructor fills the method table through one bind function per family, and the setters supply
 * the components afterwards. A handler that goes through an accessor gets either the component or
 * the error naming it. The approval, control and layout bindings stand at the end, with the two
 * handlers behind the control methods.
 */
#include "core/server/dispatcher.h"

#include <utility>

#include "core/server/method_answers.h"
#include "core/server/request_params.h"
#include "protocol/search/search_params.h"
#include "protocol/threads/stream_params.h"
#include "protocol/threads/thread_params.h"

namespace tavolen::core::server {

namespace {

using jsonrpc::JsonRpcErrorObject;

// Copies the handle, so the caller shares ownership and the component outlives the call even if a
// setter replaces it later; a null handle becomes the error.
template <class T>
Component<std::shared_ptr<T>> shared_or(const std::shared_ptr<T>& component,
                                        std::string_view message) {
  if (!component) return std::unexpected(missing(message));
  return component;
}

// The same for components held by value: the caller gets a copy. Only an unset optional is an
// error, so an empty path counts as present.
template <class T>
Component<T> held_or(const std::optional<T>& component, std::string_view message) {
  if (!component) return std::unexpected(missing(message));
  return *component;
}

}  // namespace

Dispatcher::Dispatcher(std::string server_name, std::string server_version,
                       protocol::ServerCapabilities capabilities,
                       credentials::CredentialStores credentials)
    : server_info_{std::move(server_name), std::move(server_version)},
      capabilities_(std::move(capabilities)),
      // The provider's own variable points the key check elsewhere (a
      // proxy, a test server), as it does the model client.
      key_check_(model_client::KeyCheck::from_env(base::process_env)),
      credentials_(std::move(credentials)),
      desktop_opener_(desktop_open::gio_desktop_opener()),
      preview_renderer_{default_preview_program()} {
  // Runs once every member is built, methods_ included, because the handlers are stored there and
  // capture this. The optional components are still unset at this point.
  bind_methods();
}

// ---- accessors ----------------------------------------------------------------

Component<std::shared_ptr<ThreadStore>> Dispatcher::threads() const {
  return shared_or(threads_, "this server has no thread store");
}
Component<std::shared_ptr<SpacesManager>> Dispatcher::spaces() const {
  return shared_or(spaces_, "no spaces manager");
}
Component<std::shared_ptr<ProjectsManager>> Dispatcher::projects() const {
  return shared_or(projects_, "no projects manager");
}
Component<std::shared_ptr<SkillsManager>> Dispatcher::skills() const {
  return shared_or(skills_, "no skills manager");
}
Component<std::filesystem::path> Dispatcher::vault_root() const {
  return held_or(vault_root_, "no vault root");
}
Component<std::shared_ptr<SqliteMemoryStore>> Dispatcher::memory() const {
  return shared_or(memory_, "no memory store");
}
Component<std::shared_ptr<ApprovalQueue>> Dispatcher::approvals() const {
  return shared_or(approvals_, "no approval queue");
}
Component<config::Config> Dispatcher::config() const { return held_or(config_, "no config store"); }
Component<std::shared_ptr<StreamStore>> Dispatcher::stream() const {
  return shared_or(stream_, "no stream store");
}
Component<std::shared_ptr<TopicStore>> Dispatcher::topics() const {
  return shared_or(topics_, "no topic store");
}
Component<std::shared_ptr<McpConnectionManager>> Dispatcher::mcp() const {
  return shared_or(mcp_, "no MCP manager");
}
Component<std::filesystem::path> Dispatcher::data_dir() const {
  return held_or(data_dir_, "no data dir");
}

// ---- the method table: one line per method ---------------------------------------

void Dispatcher::bind_methods() {
  bind_settings_methods();
  bind_thread_methods();
  bind_file_methods();
  bind_place_methods();
  bind_approval_methods();
  bind_control_methods();
  bind_layout_methods();
}

}  // namespace tavolen::core::server

namespace tavolen::core::server {

namespace {

using jsonrpc::Value;

}  // namespace

void Dispatcher::bind_approval_methods() {
  auto& m = methods_;
  // The accessor is passed as a lambda, so each call of it looks at the component as it is then,
  // not as it was at binding, when it was still unset.
  bind_pending(m, "approvals/list", [this] { return approvals(); });
  bind_pending(m, "approvals/respond", [this] { return approvals(); });
  bind_pending(m, "mcpElicitation/respond", [this] { return mcp(); });
}

void Dispatcher::bind_control_methods() {
  auto& m = methods_;
  // Both control handlers return a finished result without suspending, and answered() adapts it to
  // what the table takes.
  m.bind_raw("browser/commandResult", jsonrpc::ParamsRule::kOptional,
             [this](std::optional<Value> params) { return answered(command_result(params)); });
  m.bind_raw("ui_context/set", jsonrpc::ParamsRule::kOptional,
             [this](std::optional<Value> params) { return answered(ui_context_set(params)); });
}

void Dispatcher::bind_layout_methods() {
  auto& m = methods_;
  bind_pending(m, "eval/captureDraft", [this] { return threads(); });
}

// ---- the methods answered here ----------------------------------------------------

RequestResult Dispatcher::ui_context_set(const std::optional<Value>& params) const {
  // Without params nothing was reported, so neither sync runs and the answer is null.
  if (!params) return Value(nullptr);
  if (ui_context_) ui_context_->merge(*params);
  // Both syncs come after the merge so that they work from the new report. They run even when
  // there is no UI context store.
  sync_project_scope_from_ui_context();
  user_sync_active_file();
  return Value(nullptr);
}

RequestResult Dispatcher::command_result(const std::optional<Value>& params) const {
  // Checked before the params, so an absent bridge is what gets reported even when the params are
  // bad too.
  if (!webview_) return not_built("browser/commandResult");
  auto answered = browser::handle_command_result(*webview_, params.value_or(Value()));
  if (!answered) return std::unexpected(JsonRpcErrorObject::invalid_params(answered.error()));
  return std::move(*answered);
}

}  // namespace tavolen::core::server
