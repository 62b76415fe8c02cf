/*
 * Checks the names of mailbox operations, the fields of a newly built agent message, and that a
 * message's attached record comes through a mailbox unchanged. The mailbox test goes the whole way
 * from `new_agent_message` through the registry's `try_deliver` to the receiving end.
 */
#include "core/turns/agent_op.h"

#include <gtest/gtest.h>

#include <optional>
#include <variant>

#include "core/turns/turn_registry.h"
#include "protocol/id_literals.h"
#include "runtime/runtime.h"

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
  // A ULID is written as 26 characters.
  EXPECT_EQ(first->id.size(), 26U);
  // Sender, kind and body are the same in both messages, so only the id can tell them apart.
  EXPECT_NE(first->id, second->id);
  EXPECT_FALSE(first->to || first->reply_to || first->attached_record);
  EXPECT_TRUE(first->metadata.empty());

  // The leading space alone makes the sender invalid; the error quotes the id, so the space shows.
  const auto refused = new_agent_message(" agent:root"_agent, 1, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().own_text(), "invalid endpoint id: \" agent:root\"");
}

TEST(AgentOp, AnAttachedRecordTravelsWithItsMessageThroughTheMailbox) {
  EXPECT_FALSE(agent_op::AgentMessage{}.attached_record);
  EXPECT_FALSE((agent_op::AttachedRecord{"a", "b"}.third));
  runtime::Runtime runtime(1);
  // The registry needs a loop, but no turn is started here, so one that returns at once will do.
  TurnRegistry registry([](TurnRequest) -> runtime::Awaitable<void> { co_return; });
  auto [sender, receiver] = new_mailbox(runtime.executor());
  ASSERT_TRUE(registry.add_mailbox("agent:reader"_agent, std::move(sender)));
  // The three cases are a full record, one without its optional third text, and no record.
  const std::optional<agent_op::AttachedRecord> records[] = {
      agent_op::AttachedRecord{"first text", "second text", "third text"},
      agent_op::AttachedRecord{"first text", "second text"},
      std::nullopt,
  };
  for (const auto& record : records) {
    auto message = new_agent_message("agent:root"_agent, 5, "see attached");
    ASSERT_TRUE(message);
    message->attached_record = record;
    // The message is moved away here, so the checks below compare with `record` and the literal
    // body.
    AgentOp op = std::move(*message);
    ASSERT_TRUE(registry.try_deliver("agent:reader"_agent, op));
    // `try_recv` does not wait: the message has to be in the mailbox once `try_deliver` has
    // returned.
    auto delivered = receiver.try_recv();
    ASSERT_TRUE(delivered);
    const auto& carried = std::get<agent_op::AgentMessage>(*delivered);
    EXPECT_EQ(carried.attached_record, record);
    EXPECT_EQ(carried.body, "see attached");
  }
}

}  // namespace
}  // namespace tavolen::core::turns
