#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "core/turn_machinery/turn_machinery.h"
#include "core/turns/agent_op.h"
#include "protocol/ids.h"
#include "runtime/executor.h"

namespace tavolen::core::chat {

// The agent id of a thread's chat-root actor: "agent:root:" and the thread id.
protocol::AgentId chat_root_id(const protocol::ThreadId& thread_id);

// Whether the chat roots have the model title untitled threads: off unless
// switched on.
class AutoTitling {
 public:
  void switch_on(bool on) { on_.store(on); }
  bool on() const { return on_.load(); }

 private:
  std::atomic<bool> on_{false};
};

// What the chat roots use: the turn machinery their turns run through and
// the switch of automatic titling.
struct ChatDeps {
  std::shared_ptr<turn_machinery::TurnMachinery> machinery;
  std::shared_ptr<const AutoTitling> titling;
};

// The continuation that follows this many in a row offers no tools.
inline constexpr unsigned kContinuationToolCap = 9;

// Delivers `op` to the chat-root actor of `thread_id`, starting the actor on
// first use. The actor runs the thread's turns one after another.
runtime::Awaitable<void> send_to_chat_root(ChatDeps chat, protocol::ThreadId thread_id,
                                           turns::AgentOp op);

// For an orderly exit: waits (at most `grace`) for the queued and running
// turns to end, then stops what still runs (waiting `grace` again), then
// waits for every transcript writer to finish.
runtime::Awaitable<void> wind_down_turns(std::shared_ptr<turn_machinery::TurnMachinery> machinery,
                                         std::chrono::steady_clock::duration grace);

// The note put before the user's words while a task's goals are edited.
std::string task_goal_note(const std::string& path);

// The prompt of a continuation about `count` agent messages whose bodies are
// `bodies` (joined by blank lines).
std::string continuation_prompt(const std::string& bodies, std::size_t count);

}  // namespace tavolen::core::chat
