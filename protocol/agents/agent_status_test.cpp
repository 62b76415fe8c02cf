/*
 * Checks every status against its wire name in both directions, so a name table out of step with
 * the enum fails here.
 */
#include "protocol/agents/agent_status.h"

#include <gtest/gtest.h>

namespace tavolen::protocol {
namespace {

TEST(AgentStatus, WrittenAndReadByItsWireName) {
  const std::pair<AgentStatus, const char*> cases[] = {{AgentStatus::kRunning, "running"},
                                                       {AgentStatus::kCompleted, "done"},
                                                       {AgentStatus::kFailed, "failed"},
                                                       {AgentStatus::kCanceled, "canceled"}};
  for (const auto& [status, name] : cases) {
    EXPECT_EQ(to_json(status), jsonrpc::Value(name));
    EXPECT_EQ(jsonrpc::read_record<AgentStatus>(jsonrpc::Value(name)).value(), status);
  }
  // The enumerator's own word is not accepted: kCompleted is known on the wire only as "done". The
  // message lists the names in table order.
  EXPECT_EQ(jsonrpc::read_record<AgentStatus>(jsonrpc::Value("completed")).error().message,
            "unknown variant `completed`, expected one of `running`, `done`, `failed`, `canceled`");
}

}  // namespace
}  // namespace tavolen::protocol
