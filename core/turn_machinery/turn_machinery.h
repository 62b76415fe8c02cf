#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/model_client/model_types.h"
#include "core/storage/db.h"
#include "core/tool_pipeline/tool_pipeline.h"
#include "core/tools/approval_gate.h"
#include "core/tools/tool_dispatcher.h"
#include "core/turn_machinery/service_stores.h"
#include "core/turn_machinery/thread_notices.h"
#include "core/turn_machinery/turn_sources.h"
#include "core/turns/turn_registry.h"
#include "jsonrpc/json_rpc.h"
#include "runtime/broadcast.h"
#include "runtime/executor.h"

namespace tavolen::core::model_client {
class ProviderClient;
}  // namespace tavolen::core::model_client

namespace tavolen::core::turn_machinery {

// The default settings of every turn: the chat's model, its think mode, the
// output-token limit and the base system instructions.
struct TurnDefaults {
  std::string model;
  std::string think_mode = "high";
  std::uint32_t max_output_tokens = 32000;
  std::optional<std::string> base_instructions;
};

// The service's own notification channel holds this many notifications for
// a slow forwarder before it starts losing the oldest.
inline constexpr std::size_t kServiceEventCapacity = 2048;

// The turn machinery: the model provider, the tools the model is offered,
// the tool pipeline and approval gate every turn goes through, the turns'
// loop and mailboxes, the service's notification channel, the bookkeeping of
// turns in flight, the stores over the database and what the turns read
// beside them. Built once by the boot (build_service), which hands it to the
// Deps of the features whose work runs as turns; only read through its
// shared handle from then on.
class TurnMachinery {
 public:
  TurnMachinery(TurnSources sources, std::shared_ptr<model_client::ProviderClient> provider,
                const storage::Db& db, TurnDefaults turn_context);
  TurnMachinery(const TurnMachinery&) = delete;
  TurnMachinery& operator=(const TurnMachinery&) = delete;

  // ---- its parts, set by the boot before sharing ----
  TurnMachinery& with_tools(std::shared_ptr<tools::ToolDispatcher> tools,
                            std::vector<model_client::ToolDef> tool_defs);
  // The same, with what the model is told of each tool listed by
  // `describe_tools`, run once when a turn first asks: the boot need not
  // spend its time on schemas no request has needed yet.
  using DescribeTools = std::function<std::vector<model_client::ToolDef>()>;
  TurnMachinery& with_tools_described_by(std::shared_ptr<tools::ToolDispatcher> tools,
                                         DescribeTools describe_tools);
  TurnMachinery& with_approval_gate(std::shared_ptr<tools::ApprovalGate> gate);
  // The pipeline every turn's tool calls go through; approved review cards
  // run through it too.
  TurnMachinery& with_tool_pipeline(std::shared_ptr<const tool_pipeline::ToolPipeline> pipeline);
  // The turns' loop, token table and chat-root mailboxes.
  TurnMachinery& with_turns(std::shared_ptr<turns::TurnRegistry> turns);

  // What the turns read and write beside their own parts.
  const TurnSources& sources() const { return sources_; }
  // The stores over the database, each through its class.
  const ServiceStores& stores() const { return stores_; }
  const TurnDefaults& turn_context() const { return turn_context_; }
  const std::shared_ptr<tools::ToolDispatcher>& tools() const { return tools_; }
  const std::vector<model_client::ToolDef>& tool_defs() const { return *shared_tool_defs(); }
  // The same list, for turns to share.
  const model_client::SharedToolDefs& shared_tool_defs() const;
  const std::shared_ptr<tools::ApprovalGate>& approval_gate() const { return approval_gate_; }
  const std::shared_ptr<const tool_pipeline::ToolPipeline>& tool_pipeline() const {
    return tool_pipeline_;
  }
  const std::shared_ptr<model_client::ProviderClient>& provider() const { return provider_; }
  const std::shared_ptr<turns::TurnRegistry>& turns() const { return turns_; }

  // The service's own notification channel; every connection forwards it.
  runtime::BroadcastReceiver<jsonrpc::JsonRpcNotification> subscribe_events() const {
    return events_.subscribe();
  }
  void publish(const jsonrpc::JsonRpcNotification& notification) const {
    events_.send(notification);
  }

  // The turns in flight of each thread and the notices waiting for them.
  ThreadNotices& thread_notices() const { return *thread_notices_; }

 private:
  // Declared from the last field to the first: C++ releases members in
  // reverse declaration order, so the machinery lets go of its fields in the
  // order below read bottom-up, the sources first and the thread notices
  // last.
  std::shared_ptr<ThreadNotices> thread_notices_;
  std::shared_ptr<turns::TurnRegistry> turns_;
  // Sending is safe from any thread, so a const service may publish.
  mutable runtime::BroadcastSender<jsonrpc::JsonRpcNotification> events_;
  std::shared_ptr<const tool_pipeline::ToolPipeline> tool_pipeline_;
  std::shared_ptr<tools::ApprovalGate> approval_gate_;
  // Described on first ask (see with_tools_described_by); empty without tools.
  DescribeTools describe_tools_;
  mutable std::once_flag tool_defs_described_;
  mutable model_client::SharedToolDefs tool_defs_;
  std::shared_ptr<tools::ToolDispatcher> tools_;
  TurnDefaults turn_context_;
  ServiceStores stores_;
  std::shared_ptr<model_client::ProviderClient> provider_;
  TurnSources sources_;
};

}  // namespace tavolen::core::turn_machinery
