#pragma once

#include <chrono>
#include <string>

#include "core/chat/chat_deps.h"
#include "core/turns/agent_op.h"
#include "protocol/ids.h"
#include "runtime/executor.h"

namespace tavolen::core::chat {

// The agent id of a thread's chat-root actor: "agent:root:" and the thread id.
protocol::AgentId chat_root_id(const protocol::ThreadId& thread_id);

// The continuation that follows this many in a row offers no tools.
inline constexpr unsigned kContinuationToolCap = 9;

// Delivers `op` to the chat-root actor of `thread_id`, starting the actor on
// first use. The actor runs the thread's turns one after another.
runtime::Awaitable<void> send_to_chat_root(ChatDeps chat, protocol::ThreadId thread_id,
                                           turns::AgentOp op);

// For an orderly exit: waits (at most `grace`) for the queued and running
// turns to end, then stops what still runs (waiting `grace` again), then
// waits for every transcript writer to finish.
runtime::Awaitable<void> wind_down_turns(ChatDeps chat, std::chrono::steady_clock::duration grace);

// The note put before the user's words while a task's goals are edited.
std::string task_goal_note(const std::string& path);

// The prompt of a continuation about `count` agent messages whose bodies are
// `bodies` (joined by blank lines).
std::string continuation_prompt(const std::string& bodies, std::size_t count);

}  // namespace tavolen::core::chat
