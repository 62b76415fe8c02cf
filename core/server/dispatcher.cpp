#include "core/server/dispatcher.h"

#include <utility>

#include "core/server/request_params.h"
#include "protocol/agents/agent_params.h"
#include "protocol/search/search_params.h"
#include "protocol/tasks/task_params.h"
#include "protocol/threads/stream_params.h"
#include "protocol/threads/thread_params.h"

namespace tavolen::core::server {

namespace {

using jsonrpc::JsonRpcErrorObject;

runtime::Awaitable<RequestResult> answered(RequestResult result) { co_return result; }

JsonRpcErrorObject missing(std::string_view message) {
  return JsonRpcErrorObject::make(JsonRpcErrorObject::kInternalError, std::string(message));
}

template <class T>
Component<std::shared_ptr<T>> shared_or(const std::shared_ptr<T>& component,
                                        std::string_view message) {
  if (!component) return std::unexpected(missing(message));
  return component;
}

template <class T>
Component<T> held_or(const std::optional<T>& component, std::string_view message) {
  if (!component) return std::unexpected(missing(message));
  return *component;
}

// The answer of a method whose component is in place but whose own handling
// has not joined this build yet.
RequestResult not_built(std::string_view method) {
  return std::unexpected(missing("not implemented: " + std::string(method)));
}

// The component's missing-component error, or, with the component there,
// the not-yet-built answer of the method.
template <class T>
RequestResult behind(const Component<T>& component, std::string_view method) {
  if (!component) return std::unexpected(component.error());
  return not_built(method);
}

// Binds a method of a family not yet in this build: it answers the error of
// the component it needs (`accessor`), or, with the component there, the
// not-yet-built answer.
template <class Accessor>
void bind_pending(MethodTable& table, std::string_view method, Accessor accessor) {
  table.bind_raw(std::string(method), jsonrpc::ParamsRule::kOptional,
                 [method, accessor](std::optional<jsonrpc::Value>) {
                   return answered(behind(accessor(), method));
                 });
}

// As bind_pending, for a method whose params are read by a record: params
// that cannot be read are refused before the component is asked for.
template <class Params, class Accessor>
void bind_pending_typed(MethodTable& table, std::string_view method, Accessor accessor) {
  table.bind<Params>(std::string(method),
                     [method, accessor](Params) { return behind(accessor(), method); });
}

// The gate of the methods that need no optional component.
Component<bool> always() { return true; }

}  // namespace

Dispatcher::Dispatcher(std::string server_name, std::string server_version,
                       protocol::ServerCapabilities capabilities,
                       credentials::CredentialStores credentials)
    : server_info_{std::move(server_name), std::move(server_version)},
      capabilities_(std::move(capabilities)),
      credentials_(std::move(credentials)) {
  bind_methods();
}

// ---- accessors ----------------------------------------------------------------

Component<std::shared_ptr<ThreadStore>> Dispatcher::threads() const {
  return shared_or(threads_, "this server has no thread store");
}
Component<std::shared_ptr<UiLayoutStore>> Dispatcher::ui_layout() const {
  return shared_or(ui_layout_, "this server has no UI layout store");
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
Component<std::shared_ptr<WidgetDataStore>> Dispatcher::widget_data() const {
  return shared_or(widget_data_, "no widget data store");
}
Component<std::shared_ptr<CodeModeStore>> Dispatcher::code_mode() const {
  return shared_or(code_mode_, "no code-mode store");
}
Component<std::shared_ptr<BrowserLockStore>> Dispatcher::browser_lock() const {
  return shared_or(browser_lock_, "no browser-lock store");
}
Component<std::shared_ptr<TopicStore>> Dispatcher::topics() const {
  return shared_or(topics_, "no topic store");
}
Component<std::shared_ptr<AgentRegistry>> Dispatcher::agents() const {
  return shared_or(agents_, "no agent registry");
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
  bind_agent_methods();
  bind_approval_methods();
  bind_control_methods();
  bind_layout_methods();
}

}  // namespace tavolen::core::server

namespace tavolen::core::server {

namespace {

using jsonrpc::Value;

// The path guard of the file methods refuses every path while there is no
// vault root.
Component<std::filesystem::path> fs_root(const Dispatcher& dispatcher) {
  auto root = dispatcher.vault_root();
  if (!root) return std::unexpected(JsonRpcErrorObject::invalid_params("no workspace configured"));
  return root;
}

}  // namespace

void Dispatcher::bind_settings_methods() {
  using jsonrpc::ParamsRule;
  auto& m = methods_;
  m.bind_raw("initialize", ParamsRule::kOptional,
             [this](std::optional<Value> params) { return answered(initialize(params)); });
  m.bind_raw("initialized", ParamsRule::kOptional,
             [](std::optional<Value>) { return answered(Value(nullptr)); });
  m.bind_raw("auth/status", ParamsRule::kOptional,
             [this](std::optional<Value>) { return answered(auth_status()); });
  bind_pending(m, "auth/setKey", always);
  bind_pending(m, "auth/clear", always);
  m.bind_raw("config/get", ParamsRule::kOptional,
             [this](std::optional<Value> params) { return answered(config_get(params)); });
  m.bind_raw("config/set", ParamsRule::kOptional,
             [this](std::optional<Value> params) { return answered(config_set(params)); });
  m.bind_raw("flags/list", ParamsRule::kOptional,
             [this](std::optional<Value>) { return answered(flags_list()); });
  bind_pending(m, "identity/get", [this] { return vault_root(); });
  bind_pending(m, "identity/set", [this] { return vault_root(); });
  bind_pending(m, "permissionProfile/list", always);
  bind_pending(m, "skills/list", [this] { return skills(); });
  bind_pending(m, "slash/commands", always);
  bind_pending(m, "workspace/scopes", always);
}

void Dispatcher::bind_thread_methods() {
  auto& m = methods_;
  auto threads = [this] { return this->threads(); };
  bind_pending_typed<protocol::ThreadListParams>(m, "thread/list", threads);
  bind_pending_typed<protocol::ThreadStartParams>(m, "thread/start", threads);
  bind_pending_typed<protocol::ThreadResumeParams>(m, "thread/resume", threads);
  bind_pending(m, "thread/messages", threads);
  bind_pending_typed<protocol::ThreadAppendNoticeParams>(m, "thread/append_notice", threads);
  bind_pending(m, "thread/rollout", threads);
  bind_pending_typed<protocol::ThreadArchiveParams>(m, "thread/archive", [this] {
    auto store = this->threads();
    if (!store) return store;
    auto topics = this->topics();
    if (!topics) return Component<std::shared_ptr<ThreadStore>>(std::unexpected(topics.error()));
    return store;
  });
  bind_pending_typed<protocol::SearchMessagesParams>(m, "search/messages", threads);
  bind_pending_typed<protocol::StreamEntriesParams>(m, "stream/entries",
                                                    [this] { return stream(); });
}

void Dispatcher::bind_file_methods() {
  auto& m = methods_;
  auto root = [this] { return fs_root(*this); };
  for (const std::string_view method :
       {"fs/tree", "fs/stat", "fs/readFile", "fs/writeFile", "fs/writeFileBase64", "fs/create",
        "fs/delete", "fs/move", "fs/openExternal", "fs/reveal", "fs/previewImage"}) {
    bind_pending(m, method, root);
  }
}

void Dispatcher::bind_place_methods() {
  auto& m = methods_;
  for (const std::string_view method :
       {"spaces/list", "spaces/create", "spaces/import", "spaces/delete", "spaces/rename",
        "spaces/activate", "spaces/archive", "spaces/restore"}) {
    bind_pending(m, method, [this] { return spaces(); });
  }
  for (const std::string_view method :
       {"projects/list", "projects/create", "projects/delete", "projects/rename",
        "projects/archive", "projects/restore", "projects/promote", "projects/candidates"}) {
    bind_pending(m, method, [this] { return projects(); });
  }
  bind_pending(m, "export/create", [this] { return data_dir(); });
}

void Dispatcher::bind_agent_methods() {
  auto& m = methods_;
  auto agents = [this] { return this->agents(); };
  bind_pending_typed<protocol::AgentListParams>(m, "agent/list", agents);
  bind_pending_typed<protocol::AgentMessageParams>(m, "agent/message", agents);
  bind_pending_typed<protocol::TasksListParams>(m, "tasks/list", agents);
  bind_pending_typed<protocol::TasksGetParams>(m, "tasks/get", agents);
}

void Dispatcher::bind_approval_methods() {
  auto& m = methods_;
  bind_pending(m, "approvals/list", [this] { return approvals(); });
  bind_pending(m, "approvals/respond", [this] { return approvals(); });
  bind_pending(m, "mcpElicitation/respond", [this] { return mcp(); });
}

void Dispatcher::bind_control_methods() {
  auto& m = methods_;
  for (const std::string_view method :
       {"terminal/lock", "terminal/unlock", "browser/lock", "browser/unlock", "browser/status"}) {
    bind_pending(m, method, [this] { return browser_lock(); });
  }
  m.bind_raw("browser/commandResult", jsonrpc::ParamsRule::kOptional,
             [this](std::optional<Value> params) { return answered(command_result(params)); });
  bind_pending(m, "ui_context/set", always);
}

void Dispatcher::bind_layout_methods() {
  auto& m = methods_;
  for (const std::string_view method :
       {"ui_layout/get", "ui_layout/patch", "ui_layout/snapshots/list", "ui_layout/revert"}) {
    bind_pending(m, method, [this] { return ui_layout(); });
  }
  bind_pending(m, "widget_data/read", [this] { return widget_data(); });
  bind_pending(m, "code_mode/get", [this] { return code_mode(); });
  bind_pending(m, "code_mode/report", [this] { return code_mode(); });
  bind_pending(m, "eval/captureDraft", [this] { return threads(); });
}

// ---- the methods answered here ----------------------------------------------------

RequestResult Dispatcher::initialize(const std::optional<Value>& params) const {
  // The handshake leaves no state behind: a repeated "initialize" is answered
  // afresh from the identity the core was built with.
  return protocol::handle_initialize(params, server_info_, capabilities_);
}

namespace {

Value credential_status(const credentials::CredentialStore& store) {
  const bool configured = store.is_set();
  const char* source = store.from_env() ? "env" : configured ? "stored" : "none";
  return Value{{"configured", configured}, {"source", source}};
}

}  // namespace

RequestResult Dispatcher::auth_status() const {
  using credentials::ProviderKind;
  Value anthropic = credential_status(*credentials_.of(ProviderKind::Anthropic));
  Value providers{{"anthropic", anthropic},
                  {"openai", credential_status(*credentials_.of(ProviderKind::OpenAi))},
                  {"gemini", credential_status(*credentials_.of(ProviderKind::Gemini))}};
  return Value{{"providers", std::move(providers)},
               {"configured", anthropic["configured"]},
               {"source", anthropic["source"]}};
}

namespace {

struct FeatureFlag {
  const char* name;
  const char* label;
  const char* description;
};

constexpr FeatureFlag kFeatureFlags[] = {
    {"inapp_orchestrate", "In-app orchestration",
     "Let the supervisor spawn visible and background sub-agents inside the app."},
    {"openai_provider", "OpenAI provider",
     "Offer OpenAI (GPT) models in the model picker alongside Claude."},
    {"gemini_provider", "Gemini provider",
     "Offer Google (Gemini) models in the model picker alongside Claude."},
};

}  // namespace

RequestResult Dispatcher::command_result(const std::optional<Value>& params) const {
  if (!webview_) return not_built("browser/commandResult");
  auto answered = browser::handle_command_result(*webview_, params.value_or(Value()));
  if (!answered) return std::unexpected(JsonRpcErrorObject::invalid_params(answered.error()));
  return std::move(*answered);
}

RequestResult Dispatcher::flags_list() const {
  auto store = config();
  if (!store) return std::unexpected(std::move(store).error());
  Value items = Value::array();
  for (const auto& flag : kFeatureFlags) {
    items.push_back(Value{{"name", flag.name},
                          {"label", flag.label},
                          {"description", flag.description},
                          {"requiresRestart", false},
                          {"enabled", store->flag(flag.name)}});
  }
  return Value{{"items", std::move(items)}};
}

RequestResult Dispatcher::config_get(const std::optional<Value>& params) const {
  auto key = string_param(params, "key");
  if (!key) return std::unexpected(std::move(key).error());
  auto store = config();
  if (!store) return std::unexpected(std::move(store).error());
  auto value = store->get(*key);
  if (!value) return std::unexpected(to_error_object(value.error()));
  return Value{{"key", *key}, {"value", value->value_or(nullptr)}};
}

RequestResult Dispatcher::config_set(const std::optional<Value>& params) const {
  auto key = string_param(params, "key");
  if (!key) return std::unexpected(std::move(key).error());
  const Value value = raw_param(params, "value").value_or(nullptr);
  auto store = config();
  if (!store) return std::unexpected(std::move(store).error());
  auto stored = store->set(*key, value);
  if (!stored) return std::unexpected(to_error_object(stored.error()));
  return Value(nullptr);
}

}  // namespace tavolen::core::server
