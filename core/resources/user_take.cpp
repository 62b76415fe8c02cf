/*
 * Moves resources to the user and drops them again, each in one pass under the registry's lock, so
 * no other change can come between the steps.
 */
#include "core/resources/user_take.h"

#include <optional>

#include "protocol/ids.h"

namespace tavolen::core::resources {

void take_for_user(ResourceRegistry& registry, const ResourceId& id, ResourceKind kind) {
  // The user always wins over an agent that holds the resource.
  if (!registry.set_owner(id, protocol::AgentId::user())) {
    // Reached when the id has no record. Recording first would replace an agent's creator and
    // group, so the change of owner has to be tried before it.
    registry.record(id, kind, protocol::AgentId::user());
  }
}

void user_take(SharedResourceRegistry* registry, const ResourceId& id, ResourceKind kind) {
  if (!registry) return;
  registry->with([&](ResourceRegistry& held) { take_for_user(held, id, kind); });
}

void user_hand_back(SharedResourceRegistry* registry, ResourceKind kind) {
  if (!registry) return;
  registry->with([kind](ResourceRegistry& held) {
    switch (kind) {
      case ResourceKind::Terminal:
        held.forget_terminals_owned_by(protocol::AgentId::user());
        return;
      case ResourceKind::Browser:
        held.forget_browser_tabs_owned_by(protocol::AgentId::user());
        return;
      case ResourceKind::File:
        held.forget_files_owned_by_except(protocol::AgentId::user(), std::nullopt);
        return;
    }
  });
}

}  // namespace tavolen::core::resources
