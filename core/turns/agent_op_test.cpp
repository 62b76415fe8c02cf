#include "core/turns/agent_op.h"

#include <gtest/gtest.h>

#include "protocol/id_literals.h"

namespace tavolen::core::turns {
namespace {

using namespace protocol::id_literals;

TEST(AgentOp, NamesEachKindForDiagnostics) {
  EXPECT_EQ(agent_op_name(agent_op::UserMessage{}), "UserMessage");
  EXPECT_EQ(agent_op_name(agent_op::AgentMessage{}), "AgentMessage");
  EXPECT_EQ(agent_op_name(agent_op::Dispatch{"t"}), "Dispatch");
  EXPECT_EQ(agent_op_name(agent_op::Interrupt{}), "Interrupt");
}

TEST(AgentOp, ANewMessageHasAFreshIdAndOnlyWhatItWasGiven) {
  auto first = new_agent_message("agent:root"_agent, 5, "do this");
  auto second = new_agent_message("agent:root"_agent, 5, "do this");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->from, "agent:root");
  EXPECT_EQ(first->body, "do this");
  EXPECT_EQ(first->kind, 5U);
  EXPECT_EQ(first->id.size(), 26U);
  EXPECT_NE(first->id, second->id);
  EXPECT_FALSE(first->to || first->reply_to);
  EXPECT_TRUE(first->metadata.empty());

  const auto refused = new_agent_message(" agent:root"_agent, 1, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().own_text(), "invalid endpoint id: \" agent:root\"");
}

}  // namespace
}  // namespace tavolen::core::turns
