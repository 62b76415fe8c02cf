#pragma once

// The names the core gives its modules' components, each held through an
// optional shared handle. A component this build does not have is not
// named here: the methods that need it answer its missing-component error
// from core/service/missing_components.cpp until its feature binds them.
#include "core/approval_queue/approval_queue.h"
#include "core/browser/webview_bridge.h"
#include "core/mcp/mcp_connection_manager.h"
#include "core/memory/memory_store.h"
#include "core/projects/projects_manager.h"
#include "core/resources/resource_registry.h"
#include "core/skills/skills_manager.h"
#include "core/spaces/spaces_manager.h"
#include "core/stream/stream_store.h"
#include "core/threads/thread_store.h"
#include "core/tools/tool_dispatcher.h"
#include "core/topics/topic_store.h"
#include "core/ui_context/ui_context_store.h"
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
using UiContextStore = ui_context::UiContextStore;           // what the interface shows
using McpConnectionManager = mcp::McpConnectionManager;      // MCP servers and elicitations
using WebviewBridge = browser::WebviewBridge;                // the panes' command channel
using ToolDispatcher = tools::ToolDispatcher;                // the model's tools
using WorkspaceState = workspace::SharedWorkspace;           // the global workspace, locked

}  // namespace tavolen::core
