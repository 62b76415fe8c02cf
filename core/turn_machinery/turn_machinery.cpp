/*
 * Builds the machinery, lets the boot attach its parts through chained setters, and makes the list
 * of tool definitions the first time it is asked for. The setters take no lock, so they must be
 * done before the object is shared between threads.
 */
#include "core/turn_machinery/turn_machinery.h"

#include <utility>

namespace tavolen::core::turn_machinery {

// Only the sending half of the channel is kept, so a notification reaches just those who have
// subscribed.
TurnMachinery::TurnMachinery(TurnSources sources,
                             std::shared_ptr<model_client::ProviderClient> provider,
                             const storage::Db& db, TurnDefaults turn_context)
    : thread_notices_(std::make_shared<ThreadNotices>()),
      events_(runtime::broadcast<jsonrpc::JsonRpcNotification>(runtime::Executor{},
                                                               kServiceEventCapacity)
                  .first),
      turn_context_(std::move(turn_context)),
      stores_(db),
      provider_(std::move(provider)),
      sources_(std::move(sources)) {}

TurnMachinery& TurnMachinery::with_approval_gate(std::shared_ptr<tools::ApprovalGate> gate) {
  approval_gate_ = std::move(gate);
  return *this;
}

TurnMachinery& TurnMachinery::with_tool_pipeline(
    std::shared_ptr<const tool_pipeline::ToolPipeline> pipeline) {
  tool_pipeline_ = std::move(pipeline);
  return *this;
}

TurnMachinery& TurnMachinery::with_turns(std::shared_ptr<turns::TurnRegistry> turns) {
  turns_ = std::move(turns);
  return *this;
}

TurnMachinery& TurnMachinery::with_tools(std::shared_ptr<tools::ToolDispatcher> tools,
                                         std::vector<model_client::ToolDef> tool_defs) {
  // A ready list is wrapped in a function, so both ways of setting tools end in the same one-time
  // path.
  return with_tools_described_by(std::move(tools),
                                 [tool_defs = std::move(tool_defs)] { return tool_defs; });
}

// Must run before the first shared_tool_defs call; a later describe_tools would never be asked.
TurnMachinery& TurnMachinery::with_tools_described_by(std::shared_ptr<tools::ToolDispatcher> tools,
                                                      DescribeTools describe_tools) {
  tools_ = std::move(tools);
  describe_tools_ = std::move(describe_tools);
  return *this;
}

const model_client::SharedToolDefs& TurnMachinery::shared_tool_defs() const {
  // Concurrent first callers wait for one run. If describe_tools_ throws, the flag stays unset and
  // the next caller tries again.
  std::call_once(tool_defs_described_, [this] {
    // Without a function the list is empty but the pointer is still set, so tool_defs() can
    // dereference it.
    auto described = describe_tools_ ? describe_tools_() : std::vector<model_client::ToolDef>();
    tool_defs_ = std::make_shared<const std::vector<model_client::ToolDef>>(std::move(described));
  });
  return tool_defs_;
}

}  // namespace tavolen::core::turn_machinery
