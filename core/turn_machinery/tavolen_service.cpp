/*
 * Assembles the service in two stages: the constructor takes what it needs from the start, and the
 * chained `with_` calls attach the rest, each replacing what was held before.
 */
#include "core/turn_machinery/tavolen_service.h"

#include <utility>

namespace tavolen::core::turn_machinery {

// `db` is used only to build the stores. Of the broadcast pair only the first half is kept;
// receivers are made later, one per subscription.
TavolenService::TavolenService(CoreComponents components,
                               std::shared_ptr<model_client::ProviderClient> provider,
                               const storage::Db& db, TurnDefaults turn_context)
    : thread_notices_(std::make_shared<ThreadNotices>()),
      events_(runtime::broadcast<jsonrpc::JsonRpcNotification>(runtime::Executor{},
                                                               kServiceEventCapacity)
                  .first),
      turn_context_(std::move(turn_context)),
      stores_(db),
      provider_(std::move(provider)),
      components_(std::move(components)) {}

TavolenService& TavolenService::with_approval_gate(std::shared_ptr<ApprovalGate> gate) {
  approval_gate_ = std::move(gate);
  return *this;
}

TavolenService& TavolenService::with_tool_pipeline(
    std::shared_ptr<const tool_pipeline::ToolPipeline> pipeline) {
  tool_pipeline_ = std::move(pipeline);
  return *this;
}

TavolenService& TavolenService::with_turns(std::shared_ptr<turns::TurnRegistry> turns) {
  turns_ = std::move(turns);
  return *this;
}

TavolenService& TavolenService::with_tools(std::shared_ptr<ToolDispatcher> tools,
                                           std::vector<model_client::ToolDef> tool_defs) {
  tools_ = std::move(tools);
  // Held behind a pointer to const so that turns can share one list; a later call swaps in a new
  // list and does not alter the old one.
  tool_defs_ = std::make_shared<const std::vector<model_client::ToolDef>>(std::move(tool_defs));
  return *this;
}

}  // namespace tavolen::core::turn_machinery
