#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/agents/agent_registry.h"
#include "core/approval_queue/approval_queue.h"
#include "core/config/config.h"
#include "core/mcp/mcp_connection_manager.h"
#include "core/memory/memory_store.h"
#include "core/projects/projects_manager.h"
#include "core/resources/resource_registry.h"
#include "core/spaces/spaces_manager.h"
#include "core/stream/stream_store.h"
#include "core/threads/thread_store.h"
#include "core/topics/topic_store.h"
#include "core/ui_context/ui_context_store.h"
#include "core/ui_layout/ui_layout_store.h"
#include "core/workspace/workspace_registry.h"

namespace tavolen::core::turn_machinery {

// What the turns read and write beside their own parts, each handed over by
// the boot from the components it made. Any of them may be absent (a null
// handle, no value): a turn then leaves out what it would have read there.
struct TurnSources {
  // Where every turn is recorded, and where a headless turn's approvals wait.
  std::shared_ptr<threads::ThreadStore> threads{};
  std::shared_ptr<approval_queue::ApprovalQueue> approvals{};
  // Each agent's flavor and token cap, and the chat roots in the agent tree.
  std::shared_ptr<agents::SharedAgentRegistry> agents{};
  // The tools of the connected MCP servers, offered beside the built-in ones.
  std::shared_ptr<mcp::McpConnectionManager> mcp{};
  // Where a finished exchange and the notices of a thread are filed.
  std::shared_ptr<memory::SqliteMemoryStore> memory{};
  std::shared_ptr<stream::StreamStore> stream{};
  // What the model is told of the moment: the vault's layout folder, the
  // settings, the active space and project, the thread's topic, the
  // dashboard's layout and what the interface shows with who owns it.
  std::optional<std::filesystem::path> vault_root{};
  std::optional<config::Config> config{};
  std::shared_ptr<spaces::SpacesManager> spaces{};
  std::shared_ptr<projects::ProjectsManager> projects{};
  std::shared_ptr<topics::TopicStore> topics{};
  std::optional<ui_layout::UiLayoutStore> ui_layout{};
  std::shared_ptr<resources::SharedResourceRegistry> resources{};
  std::shared_ptr<ui_context::UiContextStore> ui_context{};
  // The global workspace, which places the task whose goals a chat turn edits.
  std::shared_ptr<workspace::SharedWorkspace> workspace{};
};

}  // namespace tavolen::core::turn_machinery
