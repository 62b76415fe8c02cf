/*
 * Checks which workspace state an agent resolves to while the global state is replaced and the
 * agent's own scope is seeded, narrowed, set and removed. The fixture shares one global state with
 * its registry, so a test replaces that state directly and then asks the registry what an agent
 * sees.
 */
#include "core/workspace/workspace_registry.h"

#include <gtest/gtest.h>

namespace tavolen::core::workspace {
namespace {

using protocol::AgentId;

class WorkspaceRegistryTest : public ::testing::Test {
 protected:
  // Declared before the registry, whose initialiser uses it: members are initialised in
  // declaration order.
  std::shared_ptr<SharedWorkspace> global_ =
      std::make_shared<SharedWorkspace>(WorkspaceState::global("/v"));
  std::shared_ptr<WorkspaceRegistry> registry_ = WorkspaceRegistry::create(global_);
  const AgentId parent_{"agent:parent"};
  const AgentId child_{"agent:child"};
};

TEST_F(WorkspaceRegistryTest, UnscopedAgentsFollowTheGlobalState) {
  EXPECT_EQ(registry_->resolve_for(child_), WorkspaceState::global("/v"));
  global_->replace(WorkspaceState::project("/v", "/v/spaces/s"));
  EXPECT_EQ(registry_->resolve_for(child_), WorkspaceState::project("/v", "/v/spaces/s"));
  // The child has no state of its own, so there is nothing to narrow and both project roots
  // remain.
  registry_->narrow_scope(child_, {"/v/spaces/s/p"});
  EXPECT_EQ(registry_->resolve_for(child_), WorkspaceState::project("/v", "/v/spaces/s"));
}

TEST_F(WorkspaceRegistryTest, AScopedAgentKeepsItsReachUntilRemoved) {
  global_->replace(WorkspaceState::project("/v", "/v/spaces/s"));
  // The parent is unscoped too, so the child gets a copy of the global project state as it is now.
  registry_->seed_from_parent(child_, parent_);
  const WorkspaceState seeded = registry_->resolve_for(child_);
  global_->replace(WorkspaceState::global("/v"));
  EXPECT_EQ(registry_->resolve_for(child_), seeded);
  EXPECT_EQ(seeded, WorkspaceState::project("/v", "/v/spaces/s"));

  EXPECT_FALSE(seeded.confined);
  // Both old roots, the vault and the space, intersect to the same space folder, which is kept
  // once.
  registry_->narrow_scope(child_, {"/v/spaces/s"});
  EXPECT_EQ(registry_->resolve_for(child_).roots,
            std::vector<std::filesystem::path>{"/v/spaces/s"});
  EXPECT_TRUE(registry_->resolve_for(child_).confined);
  // The agents a confined agent starts are confined as it is.
  const AgentId grandchild{"agent:grandchild"};
  registry_->seed_from_parent(grandchild, child_);
  EXPECT_EQ(registry_->resolve_for(grandchild), registry_->resolve_for(child_));
  EXPECT_TRUE(registry_->resolve_for(grandchild).drilled_into("/v/spaces/s/p").confined);

  registry_->set_scope(parent_, WorkspaceState::with_roots("/w", {"/w"}));
  // Seeding again overwrites the narrowed state, including its confinement.
  registry_->seed_from_parent(child_, parent_);
  EXPECT_EQ(registry_->resolve_for(child_), WorkspaceState::with_roots("/w", {"/w"}));

  registry_->remove(child_);
  EXPECT_EQ(registry_->resolve_for(child_), WorkspaceState::global("/v"));
}

TEST_F(WorkspaceRegistryTest, AResolvedStateIsACopy) {
  const WorkspaceState before = registry_->resolve_for(child_);
  global_->replace(WorkspaceState::project("/v", "/v/spaces/s"));
  EXPECT_EQ(before, WorkspaceState::global("/v"));
}

}  // namespace
}  // namespace tavolen::core::workspace
