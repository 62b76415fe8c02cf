#include "core/service/build_service.h"

#include <system_error>
#include <utility>

#include "acp/abandoned_temporaries.h"
#include "acp/mailbox_paths.h"
#include "base/environment.h"
#include "base/log.h"
#include "base/try.h"
#include "base/wall_clock.h"
#include "core/active_place/recompute.h"
#include "core/agents/agent_notifications.h"
#include "core/agents/roster_store.h"
#include "core/approval_queue/approval_methods.h"
#include "core/approval_queue/approval_notifications.h"
#include "core/browser/auto_lock_rules.h"
#include "core/browser/browser_lock_methods.h"
#include "core/browser/browser_lock_notifications.h"
#include "core/browser/browser_methods.h"
#include "core/browser/browser_notifications.h"
#include "core/change_watch/change_notifications.h"
#include "core/chat/appended_notices.h"
#include "core/chat/turn_methods.h"
#include "core/cli_delegation/terminal_cli_delegation.h"
#include "core/code_mode/code_mode_store.h"
#include "core/config/config.h"
#include "core/dashboard/dashboard_methods.h"
#include "core/dashboard/dashboard_notifications.h"
#include "core/embeddings/embedder.h"
#include "core/eval_capture/eval_capture_methods.h"
#include "core/files/file_methods.h"
#include "core/mcp/mcp_methods.h"
#include "core/mcp/mcp_notifications.h"
#include "core/mcp/mcp_startup.h"
#include "core/memory/episodic_backfill.h"
#include "core/memory/surfacing_manager.h"
#include "core/model_methods/model_methods.h"
#include "core/mutators/register_mutator_tools.h"
#include "core/places/place_methods.h"
#include "core/places/ui_context_methods.h"
#include "core/projects/ongoing_project.h"
#include "core/recall/recall_methods.h"
#include "core/resources/ownership_notifications.h"
#include "core/resources/ownership_snapshot.h"
#include "core/resources/terminal_lock_methods.h"
#include "core/safety/permission_profile.h"
#include "core/server/session_methods.h"
#include "core/settings/settings_methods.h"
#include "core/spaces/place_layer_migrations.h"
#include "core/sub_agents/agent_methods.h"
#include "core/sub_agents/agent_tree_methods.h"
#include "core/sub_agents/service_sub_agent_spawner.h"
#include "core/sub_agents/sub_agents.h"
#include "core/threads/thread_methods.h"
#include "core/tool_catalogue/register_builtin_tools.h"
#include "core/tool_catalogue/tool_catalogue.h"
#include "core/tool_pipeline/tool_call_answers.h"
#include "core/tool_pipeline/tool_pipeline.h"
#include "core/tools/builtin/code_mode_tools.h"
#include "core/tools/builtin/http_get.h"
#include "core/tools/builtin/mutate_ui.h"
#include "core/topics/seed.h"
#include "core/turn_machinery/model_choice.h"
#include "core/turns/turn_loop.h"
#include "core/ui_layout/ui_layout_store.h"
#include "core/vault/layout_migrations.h"
#include "core/vault/stale_temporaries.h"
#include "core/vault/vault.h"
#include "core/widget_data/widget_data_store.h"
#include "core/workflow_runs/proactive_post.h"
#include "core/workflow_runs/workflow_methods.h"
#include "core/workspace/workspace_registry.h"
#include "sandboxing/guarded_folders.h"
#include "sandboxing/private_folders.h"

namespace tavolen::core::service {

namespace {

// Setting defaults: only a key that reads as absent is written; a read or
// write failure leaves it for the next boot.
void store_setting_defaults(const config::Config& config) {
  auto stored = config.get(workflow_runs::kProactivePostsKey);
  if (stored && !*stored) (void)config.set(workflow_runs::kProactivePostsKey, true);
}

// The finished agents the roster keeps across restarts, newest first;
// running agents are always kept.
constexpr std::int64_t kFinishedAgentRetention = 500;

std::shared_ptr<StartMarker> start_marker_now() {
  auto marker = std::make_shared<StartMarker>();
  marker->wall_ms = static_cast<std::uint64_t>(base::wall_clock_ms());
  return marker;
}

// The boot's profile: the built-in ":workspace" profile with the data
// directory as its only writable root, asking for approval on failure.
safety::PermissionProfile boot_profile(const std::filesystem::path& data_dir) {
  for (auto& profile : safety::PermissionProfile::builtins({data_dir})) {
    if (profile.name != ":workspace") continue;
    profile.approval_policy = safety::ApprovalPolicy::OnFailure;
    return profile;
  }
  return safety::PermissionProfile{.name = ":workspace",
                                   .sandbox_policy = safety::sandbox::WorkspaceWrite{{data_dir}}};
}

// Surfaced notes of the vault and of every live space; every error is passed over.
void reindex_surfaced_notes(const memory::SqliteMemoryStore& memory,
                            const spaces::SpacesManager& spaces,
                            const std::filesystem::path& layout_dir) {
  const memory::SurfacingManager surfacing(memory);
  (void)surfacing.reindex_dir(layout_dir / "memory", std::nullopt);
  auto listed = spaces.list();
  if (!listed) return;
  for (const auto& space : *listed) {
    std::error_code error;
    if (space.archived || !std::filesystem::is_directory(space.path, error)) continue;
    (void)surfacing.reindex_dir(space.path / ".tavolen" / "memory", space.slug);
  }
}

void backfill_episodic_memory(const storage::Db& db, const memory::SqliteMemoryStore& memory) {
  const auto started = std::chrono::steady_clock::now();
  auto report = memory::backfill_episodic(db, memory);
  if (!report) {
    base::log().warn("episodic backfill failed; will retry next boot: {}",
                     report.error().to_string());
    return;
  }
  if (report->threads == 0) return;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  base::log().info("episodic backfill complete threads={} turns={} skipped={} elapsed_ms={}",
                   report->threads, report->turns, report->skipped, elapsed.count());
}

void project_stream(const stream::StreamStore& stream) {
  auto entries = stream.project_episodic_into_stream();
  if (!entries) {
    base::log().warn("stream backfill failed; will retry next boot: {}",
                     entries.error().to_string());
  } else if (*entries > 0) {
    base::log().info("stream projection backfilled entries={}", *entries);
  }
}

void seed_legacy_topics(const storage::Db& db) {
  auto report = topics::seed_topics(db);
  if (!report) {
    base::log().warn("legacy topic seeding failed; will retry next boot: {}",
                     report.error().to_string());
  } else if (report->topics + report->pooled > 0) {
    base::log().info("legacy topic seeding complete topics={} pooled={} skipped={}", report->topics,
                     report->pooled, report->skipped);
  }
}

tool_pipeline::PipelineParts pipeline_parts_of(
    const std::shared_ptr<tools::ToolDispatcher>& tools, const config::Config& config,
    const std::shared_ptr<projects::ProjectsManager>& projects,
    const std::shared_ptr<workspace::SharedWorkspace>& global_workspace,
    const std::shared_ptr<mcp::McpConnectionManager>& mcp,
    const std::shared_ptr<panes::PaneBridge>& panes,
    const std::shared_ptr<resources::SharedResourceRegistry>& resources) {
  tool_pipeline::PipelineParts parts;
  parts.tools = tools;
  parts.config = config;
  parts.resources = resources;
  parts.workspaces = workspace::WorkspaceRegistry::create(global_workspace);
  parts.projects = projects;
  parts.panes = panes;
  parts.mcp = mcp;
  return parts;
}

// What the boot's upkeep works on.
struct BootUpkeep {
  std::filesystem::path data_dir;
  std::filesystem::path vault_root;
  std::filesystem::path mailbox_root;
  storage::Db db;
  config::Config config;
  std::shared_ptr<memory::SqliteMemoryStore> memory;
  std::shared_ptr<spaces::SpacesManager> spaces;
  std::shared_ptr<stream::StreamStore> stream;
  std::shared_ptr<flavors::FlavorsManager> flavors;
};

// The boot's steps whose results no answer to "initialize" reads, in the
// order the boot once ran them among the others: leftovers removed,
// defaults seeded, indexes and backfills brought up to date. Each failure
// is passed over (a leftover costs only space; a backfill retries at the
// next boot).
void run_boot_upkeep(const BootUpkeep& upkeep) {
  const auto layout_dir = upkeep.vault_root / vault::kLayoutDirName;
  // Temporaries of writes cut short by a kill are removed: in the vault and
  // among the layout's snapshots (named by their writer's process), and in
  // the agents' mailbox (held by their writer).
  vault::remove_stale_temporaries(upkeep.vault_root);
  vault::remove_stale_temporaries(upkeep.data_dir / kUiLayoutSnapshotDir);
  // The auto-lock rules, seeded once a vault.
  (void)browser::seed_auto_lock_rules(upkeep.vault_root / "connectors");
  // The browser's profile folder; a failure is the browser's to report.
  std::error_code ignored;
  std::filesystem::create_directories(upkeep.data_dir / kBrowserProfileDirName, ignored);
  // Surfaced notes, episodic backfill, setting defaults, stream projection
  // and topics.
  reindex_surfaced_notes(*upkeep.memory, *upkeep.spaces, layout_dir);
  backfill_episodic_memory(upkeep.db, *upkeep.memory);
  store_setting_defaults(upkeep.config);
  project_stream(*upkeep.stream);
  seed_legacy_topics(upkeep.db);
  // The default flavors, seeded once.
  (void)upkeep.flavors->seed_defaults();
  acp::remove_abandoned_temporaries(upkeep.mailbox_root);
}

}  // namespace

server::SessionDeps boot_identity(const BootSettings& settings) {
  return {{settings.app_name, settings.app_version}, {}};
}

// The steps are numbered as the boot runs them: 1 to 4 lay the foundation,
// the rest build on it.
std::expected<BootFoundation, Error> lay_boot_foundation(const BootSettings& settings) {
  const auto& data_dir = settings.data_dir;
  // 1. The database, shared by every store. Fatal, and before the vault is
  //    touched.
  auto db = TRY(storage::Db::open(data_dir / kDatabaseFileName));
  // 2. Older vault layouts brought into the current one.
  auto vault = vault::Vault::in_data_dir(data_dir);
  vault::migrate_vault_layout(vault);
  // 3. The vault scaffold. Fatal.
  TRY(vault.scaffold());
  // 4. The dashboard's layout, seeded on first start. Fatal.
  TRY(ui_layout::UiLayoutStore(db, data_dir / kUiLayoutSnapshotDir).ensure_default());
  return BootFoundation{std::move(db), std::move(vault)};
}

std::expected<std::shared_ptr<Core>, Error> build_service(
    runtime::Executor executor, std::shared_ptr<model_client::ProviderClient> model_client,
    BootSettings settings) {
  auto foundation = TRY(lay_boot_foundation(settings));
  return build_service_on(std::move(foundation), std::move(executor), std::move(model_client),
                          std::move(settings));
}

std::shared_ptr<Core> build_service_on(BootFoundation foundation, runtime::Executor executor,
                                       std::shared_ptr<model_client::ProviderClient> model_client,
                                       BootSettings settings) {
  const auto& data_dir = settings.data_dir;
  const auto db = std::move(foundation.db);
  const auto vault = std::move(foundation.vault);
  // 5. The transcript folder, the vault's guards and the browser lock.
  const auto sessions_dir = data_dir / kSessionsDirName;
  // Sandboxed commands read the vault, never the keys, database or
  // transcripts beside it.
  tavolen::sandboxing::keep_from_sandboxes({data_dir, vault.root});
  const auto layout_dir = vault.root / vault::kLayoutDirName;
  // Nor do they change what every prompt carries or a run reads later: the
  // profile, skills, flavors and workflows change through the tools that
  // ask first.
  tavolen::sandboxing::guard_in_sandboxes(
      {layout_dir,
       {vault::profile_path_of(vault.root).filename().string(),
        vault::skills_dir_of(vault.root).filename().string(),
        vault::flavors_dir_of(vault.root).filename().string(), "workflows"}});
  const auto spaces_root = vault.root / "spaces";
  const mutators::DefinitionFolders definitions{.skills = layout_dir / "skills",
                                                .flavors = vault::flavors_dir_of(vault.root),
                                                .workflows = layout_dir / "workflows"};
  //    (The lock's auto-lock rules are seeded by the upkeep.)
  auto browser_lock = std::make_shared<browser::BrowserLockStore>();
  // 6. The default turn context.
  turn_machinery::TurnDefaults turn_context;
  turn_context.model = settings.model;
  if (!settings.default_system_prompt.empty()) {
    turn_context.base_instructions = settings.default_system_prompt;
  }
  const config::Config config(db);
  // 7. The tool dispatcher under the boot's profile, which the user's
  //    choice in the settings ("permission_profile") replaces while it
  //    names a built-in profile.
  auto tools = std::make_shared<tools::ToolDispatcher>(db, boot_profile(data_dir));
  tools->with_config(config);
  // 8. Spaces and projects, their stored paths and folders brought into
  //    the current place layout.
  auto spaces = std::make_shared<spaces::SpacesManager>(spaces_root, db);
  auto projects = std::make_shared<projects::ProjectsManager>(spaces_root, db);
  spaces::migrate_spaces_at_boot(*spaces, vault.root, [&projects](std::string_view space) {
    return projects::ongoing_project_root(*projects, space);
  });
  // 9. The global workspace, in line with the active space and project.
  auto global_workspace = active_place::boot_global_workspace(vault.root, *spaces, projects.get());
  // 10. The built-in tools.
  tool_catalogue::register_builtin_tools(*tools, global_workspace);
  // 11. Memory.
  auto memory =
      std::make_shared<memory::SqliteMemoryStore>(db, embeddings::shared_embedder(), vault.root);
  memory->set_search_budget(settings.search_budget);
  // 12. The stream and the topics (their backfills are the upkeep's).
  auto stream = std::make_shared<stream::StreamStore>(db);
  auto topics = std::make_shared<topics::TopicStore>(db);
  // 13. The dashboard's layout (seeded with the foundation).
  const ui_layout::UiLayoutStore ui_layout(db, data_dir / kUiLayoutSnapshotDir);
  // 14. Its "mutate_ui" tool.
  tools::register_mutate_ui_tool(*tools, ui_layout);
  // 15. The flavors (the default ones are seeded by the upkeep).
  auto flavors = std::make_shared<flavors::FlavorsManager>(definitions.flavors);
  // 16. The tools that write spaces, projects and the vault's definitions.
  mutators::register_mutator_tools(*tools, definitions, *spaces, *projects);
  // 17. The saved workflows and their "workflow_run" tool.
  auto saved_workflows = std::make_shared<workflows::WorkflowsManager>(definitions.workflows);
  tool_catalogue::register_workflow_tool(*tools, saved_workflows);
  // 18. Widget data series and the skills, with the memory, widget-data and
  //    skill tools over their stores; the code-mode cells with their "exec"
  //    and "wait" tools.
  const widget_data::WidgetDataStore widget_data(db);
  auto skills = std::make_shared<skills::SkillsManager>(definitions.skills);
  tool_catalogue::register_store_tools(*tools, {memory, spaces, widget_data, skills});
  const code_mode::CodeModeStore code_mode;
  tools::register_code_mode_tools(*tools, code_mode);
  // 19. Guarded web fetches.
  tools::register_http_get_tool(*tools);
  // 20. The MCP manager.
  auto mcp = std::make_shared<mcp::McpConnectionManager>();
  // 21. The panes' command channel.
  auto pane_bridge = std::make_shared<panes::PaneBridge>(executor);
  // 22. Resource ownership, handed back to the root agent.
  auto resources =
      std::make_shared<resources::SharedResourceRegistry>(resources::restore_resource_registry(db));
  // 23. Agents: the roster store over the task mailbox and the database;
  //    the roster keeps only the newest finished agents; the registry starts
  //    with the supervisor and the user, takes the store and reloads every
  //    row of the roster.
  const auto mailbox_root = settings.agent_mailbox_root ? *settings.agent_mailbox_root
                                                        : acp::default_root(base::process_env);
  const agents::RosterStore roster(mailbox_root, db);
  roster.prune_terminal(kFinishedAgentRetention);
  auto agents_at_start = agents::AgentRegistry::single_agent();
  agents_at_start.with_persistence(roster);
  agents_at_start.rehydrate(roster.load_all());
  auto agent_registry = std::make_shared<agents::SharedAgentRegistry>(std::move(agents_at_start));
  // 24. What the interface shows.
  auto ui_context = std::make_shared<ui_context::UiContextStore>();
  // 25. The configured MCP servers connect on the runtime while the boot goes on.
  mcp::spawn_mcp_startup(executor, mcp, config);
  // 26. The approval queue.
  auto approvals = std::make_shared<approval_queue::ApprovalQueue>(db);
  // 27. What the model is told of every built-in tool, described when a
  //     turn first needs it.
  auto describe_tools = [] {
    std::vector<model_client::ToolDef> tool_defs;
    for (const auto& spec : tool_catalogue::all_builtin_tool_specs()) {
      tool_defs.push_back(spec.tool_def());
    }
    return tool_defs;
  };
  // 28. The components, each held once, with the moment the boot made
  //     them, and the turn machinery over them.
  auto credentials = settings.credentials ? std::move(*settings.credentials)
                                          : credentials::CredentialStores::load(base::process_env);
  auto components = CoreComponents::with_credentials(std::move(credentials));
  components.vault_root = vault.root;
  components.data_dir = data_dir;
  components.config = config;
  components.threads = std::make_shared<threads::ThreadStore>(sessions_dir, db);
  components.spaces = std::move(spaces);
  components.projects = std::move(projects);
  components.workspace = std::move(global_workspace);
  components.skills = std::move(skills);
  components.flavors = std::move(flavors);
  components.approvals = std::move(approvals);
  components.memory = std::move(memory);
  components.stream = std::move(stream);
  components.topics = std::move(topics);
  components.mcp = std::move(mcp);
  components.panes = std::move(pane_bridge);
  components.browser_lock = std::move(browser_lock);
  components.ui_context = std::move(ui_context);
  components.resources = std::move(resources);
  components.agents = agent_registry;
  components.workflows = std::move(saved_workflows);
  components.dashboard = {ui_layout, widget_data, code_mode};
  components.started_at = start_marker_now();
  auto pipeline_parts = pipeline_parts_of(tools, config, components.projects, components.workspace,
                                          components.mcp, components.panes, components.resources);
  auto sub_agent_spawner = std::make_shared<sub_agents::ServiceSubAgentSpawner>();
  pipeline_parts.sub_agent_spawner = sub_agent_spawner;
  pipeline_parts.cli_delegation =
      cli_delegation::delegation_through_panes(components.panes, components.resources);
  auto service =
      turn_machinery_over(components, std::move(model_client), db, std::move(turn_context));
  // 29. The tools the model is offered.
  service->with_tools_described_by(std::move(tools), std::move(describe_tools));
  // The turns: the regular task loop over the tool pipeline, asking the
  // user through the approval gate.
  auto gate = std::make_shared<tools::ApprovalGate>();
  service->with_approval_gate(gate);
  auto pipeline = std::make_shared<const tool_pipeline::ToolPipeline>(std::move(pipeline_parts));
  service->with_tool_pipeline(pipeline);
  service->with_turns(std::make_shared<turns::TurnRegistry>(
      turns::regular_task_loop(
          {service->provider(), pipeline, gate, components.approvals, agent_registry}),
      settings.classify_budget));
  // 30. The core over the machinery and the components.
  auto core = std::make_shared<Core>(service, std::move(components), boot_identity(settings));
  // 31. The upkeep over the components, run at the end of the boot or,
  //     when the host asks for it, after the handshake; and every feature's
  //     methods and notifications, each feature handed what its Deps name
  //     (the change watchers start once the upkeep has run).
  core->upkeep = std::make_shared<runtime::DeferredWork>(
      [upkeep = BootUpkeep{.data_dir = data_dir,
                           .vault_root = vault.root,
                           .mailbox_root = mailbox_root,
                           .db = db,
                           .config = config,
                           .memory = core->components.memory,
                           .spaces = core->components.spaces,
                           .stream = core->components.stream,
                           .flavors = core->components.flavors}] { run_boot_upkeep(upkeep); });
  bind_core_methods(*core);
  forward_core_notifications(*core, settings.connection_began);
  // 32. The tool dispatcher's agent spawner, handed the service weakly (the
  //     service holds the pipeline that holds the spawner; its terminal
  //     bridge went in with the pipeline's parts).
  sub_agent_spawner->attach(core->sub_agent_work());
  // 33. The upkeep, unless the host leaves it for after the handshake.
  if (!settings.upkeep_after_handshake) core->upkeep->run();
  return core;
}

// The chat roots' Deps, built here beside the other features'.
chat::ChatDeps Core::chat() const {
  const auto& c = components;
  return {.machinery = service,
          .titling = auto_titling,
          .threads = c.threads,
          .topics = c.topics,
          .memory = c.memory,
          .config = c.config,
          .spaces = c.spaces,
          .ui_context = c.ui_context,
          .workspace = c.workspace,
          .agents = c.agents,
          .approvals = c.approvals,
          .resources = c.resources};
}

// The sub-agents' Deps, built here beside the other features' (and handed to
// the tools' agent spawner too).
sub_agents::SubAgentDeps Core::sub_agent_work() const {
  const auto& c = components;
  // The sub-agents hold the machinery as `service`, the chat roots' Deps
  // without it (the tools' agent spawner holds the machinery only weakly).
  auto chat_roots = chat();
  chat_roots.machinery = nullptr;
  return {.service = service,
          .sub_agents = sub_agents,
          .chat_roots = std::move(chat_roots),
          .agents = c.agents,
          .threads = c.threads,
          .config = c.config,
          .vault_root = c.vault_root};
}

std::shared_ptr<turn_machinery::TurnMachinery> turn_machinery_over(
    const CoreComponents& components, std::shared_ptr<model_client::ProviderClient> provider,
    const storage::Db& db, turn_machinery::TurnDefaults turn_defaults) {
  return std::make_shared<turn_machinery::TurnMachinery>(
      turn_sources_of(components), std::move(provider), db, std::move(turn_defaults));
}

// One line a feature: each is handed only what its Deps name.
void bind_core_methods(Core& core) {
  auto& m = core.methods;
  const auto& service = core.service;
  const auto& c = core.components;
  const files::PathGuard guard{c.vault_root, c.spaces};
  const files::UserOwnership ownership{guard, c.ui_context, c.resources};
  const places::ActivePlaceSync place{c.workspace, c.vault_root, c.spaces, c.projects,
                                      c.ui_context};
  server::bind_session_methods(m, core.identity);
  settings::bind_settings_methods(m,
                                  {c.credentials, c.key_check, c.vault_root, c.skills, c.config});
  threads::bind_thread_methods(
      m, {c.threads, c.memory, c.stream, c.topics,
          [service](const protocol::ThreadId& thread, const std::string& text) {
            chat::note_appended_notice(*service, thread, text);
          }});
  files::bind_file_methods(m, {guard, ownership, c.desktop_opener, c.preview_renderer});
  eval_capture::bind_eval_capture_methods(m, {c.threads, guard});
  places::bind_place_methods(m, {place, c.data_dir});
  places::bind_ui_context_methods(m, {c.ui_context, place, ownership});
  approval_queue::bind_approval_methods(
      m, {c.approvals,
          {c.vault_root, c.skills, c.spaces, c.workflows},
          [answers = tool_pipeline::ToolCallAnswerDeps{c.approvals, service->approval_gate(),
                                                       service->tool_pipeline()}](
              protocol::ApprovalsRespondParams params) {
            return tool_pipeline::answer_tool_call_approval(answers, std::move(params));
          }});
  mcp::bind_mcp_methods(m, {c.mcp});
  browser::bind_browser_methods(m, {c.panes});
  resources::bind_ownership_methods(m, {c.resources});
  resources::bind_terminal_lock_methods(m, {c.resources, c.ui_context});
  browser::bind_browser_lock_methods(m, {c.browser_lock, c.resources, c.ui_context});
  recall::bind_recall_methods(m, {service->stores().sessions, c.memory, c.stream, c.topics});
  dashboard::bind_dashboard_methods(m, c.dashboard);
  model_methods::bind_model_methods(m, {service->turn_context().model, c.config, c.spaces});
  chat::bind_turn_methods(m, core.chat());
  sub_agents::bind_agent_methods(m, core.sub_agent_work());
  sub_agents::bind_agent_tree_methods(m, {c.agents, c.resources, c.config, service->turns()});
  workflow_runs::bind_workflow_methods(m,
                                       {.machinery = service,
                                        .threads = c.threads,
                                        .config = c.config,
                                        .workflows = c.workflows,
                                        .noise_gate = std::make_shared<noise_gate::NoiseGate>()});
}

// One line a feature with notifications, in the order each connection starts
// their forwarders.
void forward_core_notifications(Core& core,
                                std::optional<change_watch::ChangeStamp> connection_began) {
  auto& n = core.notifications;
  const auto& c = core.components;
  dashboard::add_dashboard_notifications(n, c.dashboard);
  browser::add_browser_lock_notifications(n, c.browser_lock);
  browser::add_browser_notifications(n, {c.panes});
  change_watch::add_change_notifications(
      n, {c.vault_root,
          [spaces = c.spaces](const std::filesystem::path& path) {
            return spaces ? spaces->profile_slug_for_path(path) : std::nullopt;
          },
          core.upkeep, connection_began});
  mcp::add_mcp_notifications(n, {c.mcp});
  approval_queue::add_approval_notifications(n, {c.approvals});
  agents::add_agent_notifications(n, c.agents);
  // The service's own notifications are complete already.
  n.add_channel([service = core.service] { return service->subscribe_events(); },
                [](jsonrpc::JsonRpcNotification notification) { return notification; });
  resources::add_ownership_notifications(n, {c.resources});
}

}  // namespace tavolen::core::service
