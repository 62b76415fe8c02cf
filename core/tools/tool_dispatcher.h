#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/approval_queue/approval_rules.h"
#include "core/config/config.h"
#include "core/safety/permission_profile.h"
#include "core/storage/db.h"
#include "core/tools/dispatch_outcome.h"
#include "core/tools/egress_gate.h"
#include "core/tools/tool_handler.h"
#include "core/tools/write_reach.h"

namespace tavolen::core::tools {

// What the egress rules say of one network call.
enum class EgressAssessment { Allow, NeedsApproval };

// The one place where a model's tool call (a name and JSON arguments) turns
// into work: it looks the handler up, answers from the tool cache, decides
// from the permission profile and the egress rules whether the user must
// approve first, and otherwise runs the handler. It never waits for the user
// itself; its caller obtains the approval and then runs `execute_approved`.
//
// One dispatcher per core, built at start-up and then shared: the registry
// does not change once it is shared, so lookups need no lock, and handlers
// run on the calling thread, possibly several at once.
class ToolDispatcher {
 public:
  ToolDispatcher(storage::Db db, safety::PermissionProfile profile);

  // Attaches the settings that decide the egress posture ("auto_approve_egress").
  ToolDispatcher& with_config(config::Config config);

  // Registers a handler under a copy of `name`, replacing one already there.
  void register_handler(std::string name, std::unique_ptr<ToolHandler> handler);

  // The handler registered under exactly `name`, or null.
  const ToolHandler* handler(std::string_view name) const;

  // Dispatches a call of a registered tool for a caller that may write only
  // within `caller_reach`: a call that would write outside it is refused
  // before anything else (cache, approval, egress) is consulted. `now_ms`
  // is the caller's clock (milliseconds since the Unix epoch), used for the
  // tool cache.
  DispatchOutcome dispatch(std::string_view name, const nlohmann::json& args,
                           const WriteReach& caller_reach, std::int64_t now_ms) const;

  // Runs a call the user approved: no cache lookup and no profile check; an
  // egress call remembers its host first. The approval does not widen the
  // caller's reach: a call that would write outside it is still refused.
  DispatchOutcome execute_approved(std::string_view name, const nlohmann::json& args,
                                   const WriteReach& caller_reach, std::int64_t now_ms) const;

  // Why the tool's call may not run for a caller with this reach: the
  // refusal for a place it would write outside it; none otherwise, and for
  // an unknown tool.
  std::optional<std::string> refusal_outside_reach(std::string_view name,
                                                   const nlohmann::json& args,
                                                   const WriteReach& caller_reach) const;

  // The stored profile with the configured egress posture in place of its own.
  safety::PermissionProfile effective_profile() const;

  // From "auto_approve_egress": true is open, false gated, a wire text its
  // posture; anything else, or no settings, first_touch.
  safety::EgressPosture configured_egress_posture() const;

  EgressAssessment assess_egress(const nlohmann::json& args,
                                 const safety::PermissionProfile& profile) const;

  // A fresh gate for one egress call: the remembered hosts and the
  // configured posture.
  EgressGate egress_gate() const;

  // Remembers the host of an approved call's "url" under first_touch.
  void remember_egress_host(const nlohmann::json& args, std::int64_t now_ms) const;

  // Runs the handler and, when the tool is cacheable, stores its result
  // under `cache_key`.
  DispatchOutcome run_and_cache(std::string_view name, const ToolHandler& handler,
                                const nlohmann::json& args, std::int64_t now_ms,
                                const std::string& cache_key) const;

  // Tells the model which permission profile is active.
  std::string permission_context_body() const;

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };

  safety::PermissionProfile profile_;
  std::unordered_map<std::string, std::unique_ptr<ToolHandler>, NameHash, std::equal_to<>>
      handlers_;
  storage::Db db_;
  approval_queue::ApprovalRules rules_;
  std::optional<config::Config> config_;
};

// Why a promote_artifact call cannot be asked for yet: none when "space" and
// "project" are both non-empty strings, else the failure naming the first
// one missing ("space" before "project").
std::optional<std::string> promote_args_incomplete(const nlohmann::json& args);

// The tool-cache key of a call: the tool name with the one pair
// ("args", compact JSON text of the arguments).
std::string dispatch_cache_key(std::string_view name, const nlohmann::json& args);

}  // namespace tavolen::core::tools
