#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "core/agents/agent_registry.h"
#include "core/approval_queue/approval_queue.h"
#include "core/config/config.h"
#include "core/memory/memory_store.h"
#include "core/resources/resource_registry.h"
#include "core/spaces/spaces_manager.h"
#include "core/threads/thread_store.h"
#include "core/topics/topic_store.h"
#include "core/turn_machinery/turn_machinery.h"
#include "core/ui_context/ui_context_store.h"
#include "core/workspace/workspace_registry.h"

namespace tavolen::core::chat {

// Whether the chat roots have the model title untitled threads: off unless
// switched on.
class AutoTitling {
 public:
  void switch_on(bool on) { on_.store(on); }
  bool on() const { return on_.load(); }

 private:
  std::atomic<bool> on_{false};
};

// What the chat roots use: the turn machinery their turns run through, the
// switch of automatic titling and the components they read and write beside
// the turns. Any component may be absent (a null handle, no value): what
// needs it is then left out or refused, as each use says.
struct ChatDeps {
  std::shared_ptr<turn_machinery::TurnMachinery> machinery;
  std::shared_ptr<const AutoTitling> titling;
  // The threads a message is routed into, and whether a thread has a title.
  std::shared_ptr<threads::ThreadStore> threads;
  // The topics a message may continue, and the episodes that point to them
  // and to a continuation's space.
  std::shared_ptr<topics::TopicStore> topics;
  std::shared_ptr<memory::SqliteMemoryStore> memory;
  // The settings, whose flag lets the classifier route a new message.
  std::optional<config::Config> config;
  // The active space a turn is filed under, and the task whose goals the
  // interface reports the user editing, placed in the global workspace.
  std::shared_ptr<spaces::SpacesManager> spaces;
  std::shared_ptr<ui_context::UiContextStore> ui_context;
  std::shared_ptr<workspace::SharedWorkspace> workspace;
  // The agent tree the chat roots stand in.
  std::shared_ptr<agents::SharedAgentRegistry> agents;
  // Where a continuation's tool calls wait for approval, when there is one.
  std::shared_ptr<approval_queue::ApprovalQueue> approvals;
  // The browser tabs and terminals a user turn's agent lets go of.
  std::shared_ptr<resources::SharedResourceRegistry> resources;
};

}  // namespace tavolen::core::chat
