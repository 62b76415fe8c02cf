#pragma once

// The components of the core, each made once by the composition root
// (build_service.cpp) and held once, in CoreComponents, beside it. A feature
// is handed only what its Deps name.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/agents/agent_registry.h"
#include "core/approval_queue/approval_queue.h"
#include "core/browser/browser_lock_store.h"
#include "core/config/config.h"
#include "core/credentials/credential_stores.h"
#include "core/dashboard/dashboard_methods.h"
#include "core/desktop_open/desktop_opener.h"
#include "core/files/file_preview.h"
#include "core/flavors/flavors_manager.h"
#include "core/mcp/mcp_connection_manager.h"
#include "core/memory/memory_store.h"
#include "core/model_client/key_check.h"
#include "core/panes/pane_bridge.h"
#include "core/projects/projects_manager.h"
#include "core/resources/resource_registry.h"
#include "core/skills/skills_manager.h"
#include "core/spaces/spaces_manager.h"
#include "core/stream/stream_store.h"
#include "core/threads/thread_store.h"
#include "core/tools/tool_dispatcher.h"
#include "core/topics/topic_store.h"
#include "core/turn_machinery/turn_sources.h"
#include "core/ui_context/ui_context_store.h"
#include "core/workflows/workflows_manager.h"
#include "core/workspace/workspace_registry.h"

namespace tavolen::core {

using ThreadStore = threads::ThreadStore;                    // transcripts and the index
using SpacesManager = spaces::SpacesManager;                 // the vault's "spaces" folder
using ProjectsManager = projects::ProjectsManager;           // projects inside the spaces
using SqliteMemoryStore = memory::SqliteMemoryStore;         // episodic and core memory
using ApprovalQueue = approval_queue::ApprovalQueue;         // queued proposals
using StreamStore = stream::StreamStore;                     // the activity stream
using TopicStore = topics::TopicStore;                       // topics, segments and facts
using ResourceRegistry = resources::SharedResourceRegistry;  // ownership of resources
using SkillsManager = skills::SkillsManager;                 // the vault's skills folder
using FlavorsManager = flavors::FlavorsManager;              // the vault's agent roles
using UiContextStore = ui_context::UiContextStore;           // what the interface shows
using McpConnectionManager = mcp::McpConnectionManager;      // MCP servers and elicitations
using PaneBridge = panes::PaneBridge;                        // the panes' command channel
using BrowserLockStore = browser::BrowserLockStore;          // who drives the browser
using ToolDispatcher = tools::ToolDispatcher;                // the model's tools
using WorkspaceState = workspace::SharedWorkspace;           // the global workspace, locked
using AgentRegistry = agents::SharedAgentRegistry;           // the agent tree and its events
using WorkflowsManager = workflows::WorkflowsManager;        // the vault's saved workflows

}  // namespace tavolen::core

namespace tavolen::core::service {

// When the service started: wall-clock milliseconds since the Unix epoch and
// a second value that stays at the smallest signed value until it is set.
struct StartMarker {
  std::uint64_t wall_ms = 0;
  std::atomic<std::int64_t> second{INT64_MIN};
};

// Every component the core holds, made once at boot and read-only from
// then on. The credential stores, key check, desktop opener and preview
// renderer are always there; every other component may be absent (a null
// handle, no value), and the methods that need it answer its
// missing-component error.
struct CoreComponents {
  credentials::CredentialStores credentials;
  // Asks a provider whether it takes a key ("auth/setKey").
  model_client::KeyCheck key_check;
  std::optional<std::filesystem::path> vault_root{};
  std::optional<std::filesystem::path> data_dir{};
  std::optional<config::Config> config{};
  std::shared_ptr<ThreadStore> threads{};
  std::shared_ptr<SpacesManager> spaces{};
  std::shared_ptr<ProjectsManager> projects{};
  std::shared_ptr<WorkspaceState> workspace{};
  std::shared_ptr<SkillsManager> skills{};
  std::shared_ptr<FlavorsManager> flavors{};
  std::shared_ptr<ApprovalQueue> approvals{};
  std::shared_ptr<SqliteMemoryStore> memory{};
  std::shared_ptr<StreamStore> stream{};
  std::shared_ptr<TopicStore> topics{};
  std::shared_ptr<McpConnectionManager> mcp{};
  std::shared_ptr<PaneBridge> panes{};
  std::shared_ptr<BrowserLockStore> browser_lock{};
  std::shared_ptr<UiContextStore> ui_context{};
  std::shared_ptr<ResourceRegistry> resources{};
  std::shared_ptr<AgentRegistry> agents{};
  std::shared_ptr<WorkflowsManager> workflows{};
  // The dashboard's layout, widget data and code-mode cells.
  dashboard::DashboardDeps dashboard{};
  // What hands files to the desktop's programs (GIO) and renders their
  // previews (the renderer beside the executable).
  std::shared_ptr<desktop_open::DesktopOpener> desktop_opener{};
  files::PreviewRenderer preview_renderer{};
  // When the boot made the core; none in a core built by hand.
  std::shared_ptr<StartMarker> started_at{};

  // The components of a core built with the given key stores and nothing
  // else: the key check as the environment points it, the desktop's opener
  // and the renderer beside the executable.
  static CoreComponents with_credentials(credentials::CredentialStores credentials);
};

// What the turns read and write, as handed over from the components.
turn_machinery::TurnSources turn_sources_of(const CoreComponents& components);

}  // namespace tavolen::core::service
