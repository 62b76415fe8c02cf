// The user takes a terminal over from an agent and hands it back.

#include "core/resources/terminal_lock_methods.h"

#include <gtest/gtest.h>

#include "core/testing/method_answer.h"

namespace tavolen::core::resources {
namespace {

using protocol::AgentId;

class TerminalLockTest : public ::testing::Test {
 protected:
  // The body runs after the members are initialized, so the methods get the registry and the
  // context that the tests then fill.
  TerminalLockTest() { bind_terminal_lock_methods(methods_, {registry_, context_}); }

  std::string answer(std::string method) {
    return tavolen::testing::method_answer(methods_, std::move(method));
  }

  std::vector<OwnershipRecord> owners() {
    // The snapshot is returned by value, so it can be compared after the lock is released.
    return registry_->with(
        [](const resources::ResourceRegistry& held) { return held.ownership_snapshot(); });
  }

  void show_terminal(std::uint64_t number) {
    // Lists another terminal first, without the active flag, so that simply taking the first one
    // would fail the test.
    context_->merge({{"terminals", {{{"id", number + 1}}, {{"id", number}, {"active", true}}}}});
  }

  void record(std::uint64_t number, const char* actor) {
    registry_->with([&](resources::ResourceRegistry& held) {
      held.record(ResourceId::for_terminal(number), ResourceKind::Terminal, AgentId(actor));
    });
  }

  std::shared_ptr<resources::SharedResourceRegistry> registry_ =
      std::make_shared<resources::SharedResourceRegistry>(resources::ResourceRegistry());
  std::shared_ptr<ui_context::UiContextStore> context_ =
      std::make_shared<ui_context::UiContextStore>();
  server::MethodTable methods_;
};

TEST_F(TerminalLockTest, TheUserTakesTheActiveTerminalFromItsAgentAndHandsItBack) {
  record(7, "agent:scout-1");
  record(8, "agent:scout-1");
  show_terminal(7);
  EXPECT_EQ(answer("terminal/lock"), "null");
  // Terminal 7 already had a record, so just its owner changes and the agent's group stays.
  // Terminal 8 is not active and is left alone.
  EXPECT_EQ(owners(), (std::vector<OwnershipRecord>{
                          {"terminal/7", AgentId("actor:user"), "agent:scout-1/terminal"},
                          {"terminal/8", AgentId("agent:scout-1"), "agent:scout-1/terminal"}}));
  // Unlocking removes the record of terminal 7 instead of giving it back to the agent. Terminal 8
  // stays because the user does not own it.
  EXPECT_EQ(answer("terminal/unlock"), "null");
  // Unowned now: the agent must claim it again.
  EXPECT_EQ(owners(), (std::vector<OwnershipRecord>{
                          {"terminal/8", AgentId("agent:scout-1"), "agent:scout-1/terminal"}}));
}

TEST_F(TerminalLockTest, WithoutAnActiveTerminalTheUserTakesTerminalZero) {
  // No record exists yet, so this call creates one with the user as creator, hence the group
  // "actor:user/terminal".
  EXPECT_EQ(answer("terminal/lock"), "null");
  EXPECT_EQ(answer("terminal/lock"), "null");  // taking it again changes nothing
  EXPECT_EQ(
      owners(),
      (std::vector<OwnershipRecord>{{"terminal/0", AgentId("actor:user"), "actor:user/terminal"}}));
}

TEST_F(TerminalLockTest, WithoutARegistryNothingHappensAndBothAnswerNull) {
  registry_.reset();
  show_terminal(3);
  EXPECT_EQ(answer("terminal/lock"), "null");
  EXPECT_EQ(answer("terminal/unlock"), "null");
  // Without a context the number falls back to 0, and the missing registry then ends the call.
  user_take_terminal(nullptr, nullptr);
  user_release_terminal(nullptr);
}

}  // namespace
}  // namespace tavolen::core::resources
