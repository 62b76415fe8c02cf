#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/agents/agent_registry.h"
#include "core/chat/chat_deps.h"
#include "protocol/ids.h"

namespace tavolen::core::chat {

// The space the turn is filed under: the stored "active_space" text when it
// is not empty; none without the spaces.
std::optional<std::string> active_space_slug(const ChatDeps& chat);

// The task file whose goals the user is editing, when the interface reports
// one inside an allowed root's ".tavolen/tasks" of the global workspace.
std::optional<std::string> captured_task_goal_editing_path(const ChatDeps& chat);

// The chat-root agent of the thread ("agent:root:" and the thread id), made
// to stand in the agent tree: registered (label "chat", no parent) and
// announced "spawned" when unknown, registered again and announced
// statusChanged running "chat resumed" when finished, left alone when
// running. All of it under one hold of the registry's lock; without a
// registry the id alone.
protocol::AgentId ensure_thread_root(const std::shared_ptr<agents::SharedAgentRegistry>& registry,
                                     const protocol::ThreadId& thread_id);

// The title of a topic a message opens: its first line, trimmed, at most 60
// characters; "New conversation" when that is empty.
std::string provisional_topic_title(std::string_view text);

}  // namespace tavolen::core::chat
