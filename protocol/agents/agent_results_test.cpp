/*
 * Compares the exact JSON text of each agent result, so a renamed member, a changed order or a
 * stray null fails a case. The structs are filled positionally, in the order their fields are
 * declared, which means that reordering fields in the header changes what these cases build.
 */
#include "protocol/agents/agent_results.h"

#include <gtest/gtest.h>

#include "testing/wire_cases.h"

namespace tavolen::protocol {
namespace {

using jsonrpc::Value;
using wire_testing::expect_wire;

TEST(AgentResultsTest, WriteMembersInByteOrderAndLeaveOutAbsentOnes) {
  // The pairs of cases show optional members both ways: the root agent has no parent or
  // currentTool and the listed agent has both, while the total is 7 in one list and left out of
  // the other. In the result case kCompleted comes out as "done", and detail sorts ahead of
  // status.
  expect_wire({
      {"spawn", to_json(AgentSpawnResponse{"agent:a-1", "t", AgentStatus::kRunning, {}}),
       R"({"agentId":"agent:a-1","status":"running","threadId":"t"})"},
      {"cancel", to_json(AgentCancelResponse{3}), R"({"canceled":3})"},
      {"result", to_json(AgentResultResponse{"a", AgentStatus::kCompleted, "ok", "more"}),
       R"({"agentId":"a","detail":"more","status":"done","summary":"ok"})"},
      {"root agent",
       to_json(AgentInfo{"agent:root",
                         {},
                         AgentVisibility::kVisible,
                         AgentStatus::kRunning,
                         "Root",
                         "t",
                         {},
                         2,
                         5}),
       R"({"agentId":"agent:root","createdAt":5,"label":"Root","ownedResourceCount":2,)"
       R"("status":"running","threadId":"t","visibility":"visible"})"},
      {"task list",
       to_json(AgentListResponse{{AgentInfo{"a", "agent:root", AgentVisibility::kHidden,
                                            AgentStatus::kFailed, "L", "t", "fs_read", 0, 1}},
                                 7}),
       R"({"agents":[{"agentId":"a","createdAt":1,"currentTool":"fs_read","label":"L",)"
       R"("ownedResourceCount":0,"parent":"agent:root","status":"failed","threadId":"t",)"
       R"("visibility":"hidden"}],"total":7})"},
      {"agent list", to_json(AgentListResponse{{}, std::nullopt}), R"({"agents":[]})"},
  });
}

}  // namespace
}  // namespace tavolen::protocol
