/*
 * Decides what becomes of a tool call and runs it. dispatch holds the caller's write reach first,
 * then the tools that always ask, then the cache, then the profile and egress rules;
 * execute_approved joins after the user's consent and repeats just the reach check. Both end in
 * run_and_cache, the one path that calls a handler and stores its result. Settings, approval rules
 * and cache entries live in the database and are read anew for each decision, so the const methods
 * keep no state between calls.
 */
#include "core/tools/tool_dispatcher.h"

#include <utility>

#include "base/log.h"
#include "core/safety/profile_choice.h"
#include "core/storage/cache_key.h"
#include "core/storage/tool_cache.h"
#include "jsonrpc/json_reader.h"
#include "jsonrpc/json_writer.h"

namespace tavolen::core::tools {

using approval_queue::kHostRule;
using safety::EgressPosture;

namespace {

// A text of blanks alone counts as non-empty.
bool is_nonempty_string(const nlohmann::json& object, const char* member) {
  const auto found = object.find(member);
  return found != object.end() && found->is_string() &&
         !found->get_ref<const std::string&>().empty();
}

// A tool that always asks is refused when its arguments alone rule it out,
// and otherwise waits for the user.
DispatchOutcome ask_first(const ToolHandler& tool, const nlohmann::json& args) {
  if (auto refused = tool.refusal_before_approval(args)) return Failed{std::move(*refused)};
  return NeedsApproval{};
}

// The host of the call's string member "url", when it has one.
std::optional<std::string> call_host(const nlohmann::json& args) {
  if (!args.is_object()) return std::nullopt;
  const auto url = args.find("url");
  if (url == args.end() || !url->is_string()) return std::nullopt;
  return url_host(url->get_ref<const std::string&>());
}

// The user's choice of profile in the settings: the built-in profile the
// stored value asks for (see chosen_profile_name), over the start-up
// profile's writable roots; none for the start-up profile itself. A setting
// that cannot be read asks for no profile anyone can tell, and reads as a
// stored value naming none does.
std::optional<safety::PermissionProfile> chosen_builtin_profile(
    const config::Config& config, const safety::PermissionProfile& startup) {
  const auto stored = config.get(safety::kPermissionProfileKey);
  // A failed read takes the read-only name, so it cannot leave a looser start-up profile in force.
  // A setting that is absent is a successful read and yields no name, which keeps the start-up
  // profile.
  const auto name =
      stored ? safety::chosen_profile_name(*stored) : std::string(safety::kReadOnlyProfileName);
  if (!name) return std::nullopt;
  // A start-up policy of another kind has no writable roots to pass on, so the built-in profiles
  // are then made with an empty list.
  const auto* workspace = std::get_if<safety::sandbox::WorkspaceWrite>(&startup.sandbox_policy);
  auto roots = workspace ? workspace->writable_roots : std::vector<std::filesystem::path>{};
  for (auto& profile : safety::PermissionProfile::builtins(std::move(roots))) {
    if (profile.name == *name) return std::move(profile);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> promote_args_incomplete(const nlohmann::json& args) {
  const bool space = args.is_object() && is_nonempty_string(args, "space");
  const bool project = args.is_object() && is_nonempty_string(args, "project");
  if (space && project) return std::nullopt;
  return std::string("promote_artifact requires an explicit `") + (space ? "project" : "space") +
         "` — name the space and project the files live in (see your create_project/"
         "scratch results for slugs), then retry";
}

// nlohmann::json keeps object members sorted by key, so {"b":2,"a":1} and {"a":1,"b":2} give the
// same text and share one cache entry.
std::string dispatch_cache_key(std::string_view name, const nlohmann::json& args) {
  return storage::cache_key(name, {{"args", jsonrpc::write_json(args)}});
}

// Members are initialised in the order of their declaration: db_ copies `db` before rules_ moves
// from it. Declaring rules_ ahead of db_ would leave db_ with a moved-from handle.
ToolDispatcher::ToolDispatcher(storage::Db db, safety::PermissionProfile profile)
    : profile_(std::move(profile)), db_(db), rules_(std::move(db)) {}

ToolDispatcher& ToolDispatcher::with_config(config::Config config) {
  config_.emplace(std::move(config));
  return *this;
}

void ToolDispatcher::register_handler(std::string name, std::unique_ptr<ToolHandler> handler) {
  // Replacing destroys the earlier handler, and with it every pointer that handler() gave out for
  // that name. Registration therefore has to be finished before calls begin.
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

// The pointer is borrowed from the registry. NameHash and std::equal_to<> are transparent, so the
// lookup builds no std::string from the view.
const ToolHandler* ToolDispatcher::handler(std::string_view name) const {
  const auto found = handlers_.find(name);
  return found == handlers_.end() ? nullptr : found->second.get();
}

std::optional<std::string> ToolDispatcher::refusal_outside_reach(
    std::string_view name, const nlohmann::json& args, const WriteReach& caller_reach) const {
  const ToolHandler* tool = handler(name);
  if (!tool) return std::nullopt;
  return caller_reach.refusal(tool->places_written(args));
}

DispatchOutcome ToolDispatcher::dispatch(std::string_view name, const nlohmann::json& args,
                                         const WriteReach& caller_reach,
                                         std::int64_t now_ms) const {
  const ToolHandler* tool = handler(name);
  if (!tool) return Failed{"unknown tool: " + std::string(name)};
  // Neither a cached answer nor the user's approval can carry a write out of
  // the caller's reach, so the reach is held first.
  if (auto refused = caller_reach.refusal(tool->places_written(args))) {
    return Failed{std::move(*refused)};
  }
  // Placed before the cache lookup, since a stored result would otherwise answer without the user
  // being asked.
  if (tool->always_asks()) return ask_first(*tool, args);

  const std::string key = dispatch_cache_key(name, args);
  if (tool->cacheable()) {
    // A failed cache read becomes an empty optional here and is treated as a miss, so trouble with
    // the cache costs one more run and not the call.
    const auto cached = storage::ToolCache(db_).check(key, now_ms).value_or(std::nullopt);
    if (cached) {
      base::log().debug("cache hit: {}", name);
      auto parsed = jsonrpc::read_json(*cached);
      // A payload that does not parse still counts as a hit and answers with JSON null; the tool
      // is not run.
      return Completed{parsed ? std::move(parsed->value) : nlohmann::json(nullptr), true};
    }
  }

  const safety::PermissionProfile profile = effective_profile();
  switch (tool->effect()) {
    case ToolEffect::Egress:
      // Checked under each posture and ahead of the approval question, so the user is not asked
      // about a call that its arguments already rule out.
      if (auto refused = tool->refusal_before_approval(args)) return Failed{std::move(*refused)};
      // Egress is decided by posture and remembered hosts alone; the profile's approval policy is
      // not consulted for it.
      if (assess_egress(args, profile) == EgressAssessment::NeedsApproval) return NeedsApproval{};
      break;
    case ToolEffect::Read:
      break;
    // Whatever is neither Egress nor Read lands here, so an effect added later is held to the
    // approval policy until it gets a case of its own. The policies not named in the test let the
    // call run.
    default:
      if (profile.approval_policy == safety::ApprovalPolicy::OnRequest ||
          profile.approval_policy == safety::ApprovalPolicy::UnlessTrusted) {
        return NeedsApproval{};
      }
      break;
  }
  return run_and_cache(name, *tool, args, now_ms, key);
}

DispatchOutcome ToolDispatcher::execute_approved(std::string_view name, const nlohmann::json& args,
                                                 const WriteReach& caller_reach,
                                                 std::int64_t now_ms) const {
  const ToolHandler* tool = handler(name);
  if (!tool) return Failed{"unknown tool: " + std::string(name)};
  if (auto refused = caller_reach.refusal(tool->places_written(args))) {
    return Failed{std::move(*refused)};
  }
  // Done before the run so that the gate built in run_and_cache already contains this host. A
  // fetch that then fails leaves the host remembered.
  if (tool->effect() == ToolEffect::Egress) remember_egress_host(args, now_ms);
  return run_and_cache(name, *tool, args, now_ms, dispatch_cache_key(name, args));
}

DispatchOutcome ToolDispatcher::run_and_cache(std::string_view name, const ToolHandler& handler,
                                              const nlohmann::json& args, std::int64_t now_ms,
                                              const std::string& cache_key) const {
  ToolResult result = handler.effect() == ToolEffect::Egress
                          ? handler.call_egress(args, egress_gate())
                          : handler.call(args);
  // Returning before the cache write keeps failures out of the cache, so the next identical call
  // runs the tool again.
  if (!result) return Failed{std::move(result).error()};
  // Tests whether there is a lifetime, not its size: a lifetime of 0 is written too. A failed
  // write is ignored, because the result in hand is still good for the caller.
  if (const auto lifetime = handler.cacheable()) {
    // A lifetime beyond the column's range is kept as long as it can be.
    const auto ttl_secs = static_cast<std::int64_t>(
        std::min<std::uint64_t>(*lifetime, std::numeric_limits<std::int64_t>::max()));
    (void)storage::ToolCache(db_).write(cache_key, name, jsonrpc::write_json(*result), now_ms,
                                        ttl_secs);
  }
  base::log().debug("dispatched: {}", name);
  return Completed{std::move(*result), false};
}

// The profile in force is the built-in one the setting "permission_profile"
// asks for, else the start-up profile; see chosen_builtin_profile. It is read
// on every call, so a change in the settings holds from the next tool call
// on, and the egress posture comes from its own setting either way.
safety::PermissionProfile ToolDispatcher::effective_profile() const {
  safety::PermissionProfile profile =
      config_ ? chosen_builtin_profile(*config_, profile_).value_or(profile_) : profile_;
  profile.egress_posture = configured_egress_posture();
  return profile;
}

EgressPosture ToolDispatcher::configured_egress_posture() const {
  if (!config_) return EgressPosture::FirstTouch;
  // An unreadable setting and one that was never stored are folded together here; both mean
  // FirstTouch.
  const auto stored = config_->get("auto_approve_egress").value_or(std::nullopt);
  if (!stored) return EgressPosture::FirstTouch;
  const nlohmann::json& value = *stored;
  if (value.is_boolean()) return value.get<bool>() ? EgressPosture::Open : EgressPosture::Gated;
  if (value.is_string()) {
    return safety::egress_posture_from_wire(value.get_ref<const std::string&>())
        .value_or(EgressPosture::FirstTouch);
  }
  return EgressPosture::FirstTouch;
}

EgressAssessment ToolDispatcher::assess_egress(const nlohmann::json& args,
                                               const safety::PermissionProfile& profile) const {
  switch (profile.egress_posture) {
    case EgressPosture::Open:
      return EgressAssessment::Allow;
    case EgressPosture::FirstTouch: {
      const auto host = call_host(args);
      if (!host) return EgressAssessment::NeedsApproval;
      const auto approved = rules_.approval_rule_exists(kHostRule, *host);
      // The first test asks whether the query worked, the second whether the rule exists. A failed
      // query therefore asks the user.
      return approved && *approved ? EgressAssessment::Allow : EgressAssessment::NeedsApproval;
    }
    case EgressPosture::Gated:
      return EgressAssessment::NeedsApproval;
  }
  return EgressAssessment::NeedsApproval;
}

EgressGate ToolDispatcher::egress_gate() const {
  EgressGate gate;
  gate.posture = configured_egress_posture();
  // When the rules cannot be read the gate is still returned, with an empty host set.
  if (auto hosts = rules_.list_approval_rules(kHostRule)) {
    gate.approved_hosts.insert(std::make_move_iterator(hosts->begin()),
                               std::make_move_iterator(hosts->end()));
  }
  return gate;
}

void ToolDispatcher::remember_egress_host(const nlohmann::json& args, std::int64_t now_ms) const {
  // assess_egress looks at remembered hosts under FirstTouch alone: Open needs none, and Gated
  // asks in spite of them.
  if (configured_egress_posture() != EgressPosture::FirstTouch) return;
  const auto host = call_host(args);
  if (!host) return;
  // A host that could not be stored is logged and the approved call goes on; the user is then
  // asked again next time.
  if (auto added = rules_.add_approval_rule(kHostRule, *host, now_ms); !added) {
    base::log().debug("failed to remember approved egress host {}: {}", *host,
                      added.error().to_string());
  }
}

std::string ToolDispatcher::permission_context_body() const {
  return effective_profile().permission_context_body();
}

}  // namespace tavolen::core::tools
