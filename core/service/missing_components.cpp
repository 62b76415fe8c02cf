#include "core/service/missing_components.h"

#include <string_view>

#include "core/server/method_answers.h"
#include "protocol/agents/agent_params.h"
#include "protocol/tasks/task_params.h"

namespace tavolen::core::service {

namespace {

using server::MethodTable;

constexpr std::string_view kNoAgentRegistry = "no agent registry";

}  // namespace

void bind_missing_components(MethodTable& methods) {
  const auto refusal = [](std::string_view message) { return server::missing(message); };
  const MethodTable::Options requests_only{.notifications = server::NotificationUse::kIgnored};
  // The agent tree. A spawn and a result are answered in tasks of their own,
  // as their handling will be once the registry is here.
  const MethodTable::Options in_own_task{.kind = server::AnswerKind::kOwnTask,
                                         .notifications = server::NotificationUse::kIgnored};
  methods.bind_missing("agent/spawn", refusal(kNoAgentRegistry), in_own_task);
  methods.bind_missing("agent/result", refusal(kNoAgentRegistry), in_own_task);
  methods.bind_missing<protocol::AgentCancelParams>("agent/cancel", refusal(kNoAgentRegistry),
                                                    requests_only);
  methods.bind_missing("agent/redirect", refusal(kNoAgentRegistry), requests_only);
  methods.bind_missing<protocol::AgentListParams>("agent/list", refusal(kNoAgentRegistry));
  methods.bind_missing<protocol::AgentMessageParams>("agent/message", refusal(kNoAgentRegistry));
  methods.bind_missing<protocol::TasksListParams>("tasks/list", refusal(kNoAgentRegistry));
  methods.bind_missing<protocol::TasksGetParams>("tasks/get", refusal(kNoAgentRegistry));
  // Workflows.
  methods.bind_missing("workflows/run", refusal("workflows are not enabled"), requests_only);
  // The browser lock.
  for (const char* method : {"browser/lock", "browser/unlock", "browser/status"}) {
    methods.bind_missing(method, refusal("no browser-lock store"));
  }
}

}  // namespace tavolen::core::service
