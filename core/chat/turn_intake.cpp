/*
 * Collects what a chat turn needs before its thread's actor gets it: the space it is filed under,
 * the task file being edited, the thread's root agent and a fallback topic title. The two lookups
 * on ChatDeps answer nullopt when a component is absent or a value is rejected, so the turn goes
 * on with less context instead of failing. ensure_thread_root is the step that changes shared
 * state: within one hold of the registry it registers and announces the root, then adopts the
 * persisted sub-agents.
 */
#include "core/chat/turn_intake.h"

#include "base/log.h"
#include "base/truncate_chars.h"
#include "base/utf8.h"
#include "base/wall_clock.h"
#include "base/white_space.h"
#include "core/turn_machinery/episodic_exchange.h"
#include "core/workspace/workspace_registry.h"

namespace tavolen::core::chat {

namespace {

constexpr std::size_t kFirstLineTitleChars = 60;

}  // namespace

std::optional<std::string> active_space_slug(const ChatDeps& chat) {
  if (!chat.spaces) return std::nullopt;
  auto stored = chat.machinery->stores().spaces.select_active_space();
  if (!stored) {
    base::log().warn("active-space lookup failed; filing this turn global error={}",
                     stored.error().to_string());
    return std::nullopt;
  }
  auto& slug = *stored;
  if (!slug || slug->empty()) return std::nullopt;
  return std::move(slug);
}

std::optional<std::string> captured_task_goal_editing_path(const ChatDeps& chat) {
  if (!chat.ui_context) return std::nullopt;
  auto reported = chat.ui_context->task_goal_editing_path();
  if (!reported) return std::nullopt;
  const auto& workspace = chat.workspace;
  if (!workspace) return std::nullopt;
  const auto state = workspace->read();
  // The reported path is matched against one read of the workspace state; a path that does not
  // resolve costs the turn its goal-editing context, not its delivery.
  auto resolved = state.resolve_task_goal_target(*reported);
  if (!resolved) {
    base::log().warn(
        "rejecting a task-goal-editing path outside every allowed root's .tavolen/tasks; running "
        "the turn as a normal one path={}",
        *reported);
    return std::nullopt;
  }
  return base::to_lossy_utf8(resolved->native());
}

namespace {

// Registers the thread's chat root unless it is registered and running, and
// announces it: spawned when new, back to running when it had finished.
void register_thread_root(agents::AgentRegistry& agents, const protocol::AgentId& root,
                          const protocol::ThreadId& thread_id) {
  // Looked up before register_agent, because afterwards the root would be found either way and
  // "resumed" could not be told from "spawned".
  const auto known = agents.get(root);
  if (known && known->status == agents::AgentStatus::kRunning) return;
  agents::RosterRow row;
  row.id = root;
  row.label = "chat";
  row.thread_id = thread_id;
  row.visibility = protocol::AgentVisibility::kVisible;
  row.status = agents::AgentStatus::kRunning;
  row.created_at = base::wall_clock_ms();
  // Copied out because row is moved into the registry before the spawned event needs the time.
  const std::int64_t created_at = row.created_at;
  agents.register_agent(std::move(row));
  if (known) {
    agents.emit(
        protocol::AgentStatusChanged{root.str(), agents::AgentStatus::kRunning, "chat resumed"});
  } else {
    agents.emit(protocol::AgentSpawned{root.str(), std::nullopt,
                                       protocol::AgentVisibility::kVisible, "chat", thread_id.str(),
                                       std::nullopt, created_at});
  }
}

}  // namespace

protocol::AgentId ensure_thread_root(const std::shared_ptr<agents::SharedAgentRegistry>& registry,
                                     const protocol::ThreadId& thread_id) {
  auto root = protocol::AgentId::root_for_thread(thread_id);
  if (!registry) return root;
  registry->with([&](agents::AgentRegistry& agents) {
    // When the root is already running this returns early, yet the persisted subtree below is
    // still loaded and adopted.
    register_thread_root(agents, root, thread_id);
    // The sub-agents of an earlier session come back under their chat root
    // (rows already registered are kept as they are).
    if (const auto& store = agents.persistence()) {
      agents.adopt_persisted(store->load_subtree(root));
    }
  });
  return root;
}

std::string provisional_topic_title(std::string_view text) {
  // Without a newline find gives npos and the whole text is the line. For " Fix login \r\nmore"
  // the result is "Fix login".
  auto line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Trimming comes before the cut, so leading blanks do not use up the 60 characters. A blank
  // first line gives the default title even when later lines hold text.
  line = base::first_chars(base::trim_white_space(line), kFirstLineTitleChars);
  return line.empty() ? "New conversation" : std::string(line);
}

}  // namespace tavolen::core::chat
