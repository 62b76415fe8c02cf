// The spawning of a sub-agent, step by step: its guardrails, then its
// thread, roster row, tokens, scope and mailbox, then its background task.
#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <utility>

#include "base/log.h"
#include "base/slugify.h"
#include "base/wall_clock.h"
#include "core/config/orchestration_settings.h"
#include "core/sub_agents/spawn_args.h"
#include "core/sub_agents/sub_agents.h"
#include "core/turn_machinery/episodic_exchange.h"
#include "core/turn_machinery/model_choice.h"
#include "core/turn_machinery/turn_machinery.h"
#include "core/vault/vault.h"
#include "runtime/task.h"

namespace tavolen::core::sub_agents {

namespace {

using protocol::AgentId;
using protocol::AgentStatus;
using protocol::ThreadId;
using runtime::Awaitable;
using SpawnResult = std::expected<SpawnOutcome, Error>;

std::optional<std::filesystem::path> spawn_flavors_dir(const SubAgentDeps& deps) {
  if (!deps.vault_root) return std::nullopt;
  return vault::flavors_dir_of(*deps.vault_root);
}

// ---- the guardrails ----

// A hand-off's sub-agent works only under the root its task was parked under,
// taken from the caller's reach; none when that reach no longer holds it.
std::optional<workspace::WorkspaceState> parked_scope(
    const workspace::WorkspaceRegistry& workspaces, const AgentId& caller,
    const std::string& root) {
  return workspaces.resolve_for(caller).narrow_to_confined(std::filesystem::path(root));
}

SpawnBlocked unreachable_parked_root(const std::string& root) {
  return {fmt::format(
      "the hand-off was parked under {} but the current workspace can no longer reach that "
      "root, so the agent could never read its own task file. Ask me to hand this off again "
      "once you're back in that project.",
      root)};
}

// The refusal when a child of `caller` would be deeper than the settings let it.
std::optional<SpawnBlocked> depth_refusal(const agents::SharedAgentRegistry& registry,
                                          const AgentId& caller,
                                          const config::OrchestrationSettings& settings) {
  const std::size_t depth =
      registry.with([&](const agents::AgentRegistry& r) { return r.lineage(caller).size(); });
  if (depth < settings.max_depth) return std::nullopt;
  return SpawnBlocked{fmt::format(
      "agent depth cap reached: the parent is already {} deep and orchestration.maxDepth = {}, "
      "so a child would exceed it. Do this work inline instead of spawning another level.",
      depth, settings.max_depth)};
}

SpawnBlocked concurrency_refusal(const config::OrchestrationSettings& settings) {
  return {fmt::format(
      "concurrency cap reached: orchestration.maxConcurrency = {} background agents are already "
      "live. Collect some with await_agents before spawning more.",
      settings.max_concurrency)};
}

// The parent's own flavor, loaded for its spawn gate; a flavor that fails to
// load skips the gate.
std::optional<flavors::Flavor> parent_flavor(const SubAgentDeps& deps, const AgentId& caller) {
  const auto dir = spawn_flavors_dir(deps);
  if (!dir) return std::nullopt;
  const auto name = deps.agents->with([&](const agents::AgentRegistry& r) {
    const auto row = r.get(caller);
    return row ? row->flavor : std::nullopt;
  });
  if (!name) return std::nullopt;
  auto loaded = flavors::load_flavor(*dir, *name);
  std::optional<flavors::Flavor> flavor = loaded ? std::move(*loaded) : std::nullopt;
  if (!flavor) {
    base::log().warn("parent flavor failed to load; its spawn gate is skipped slug={} error={}",
                     *name, loaded ? std::string("not found") : loaded.error().to_string());
  }
  return flavor;
}

// ---- the child ----

// The flavor a spawn asked for, when it loads, and the token cap it comes to:
// the spawn's own, else the flavor's when above 0.
struct ChildFlavor {
  std::optional<flavors::Flavor> flavor;
  std::optional<std::uint64_t> token_cap;

  std::optional<std::string> name() const {
    return flavor ? std::optional<std::string>(flavor->name) : std::nullopt;
  }
  // The label the roster shows: the flavor's name in brackets before it.
  std::string label_of(const std::string& label) const {
    return flavor ? "[" + flavor->name + "] " + label : label;
  }
};

ChildFlavor child_flavor(const SubAgentDeps& deps, const SpawnRequest& request) {
  ChildFlavor child;
  const auto dir = spawn_flavors_dir(deps);
  if (request.flavor && dir) child.flavor = flavors::load_flavor_by_name(*dir, *request.flavor);
  child.token_cap = request.token_cap;
  if (!child.token_cap && child.flavor && child.flavor->policy.token_cap.value_or(0) > 0) {
    child.token_cap = child.flavor->policy.token_cap;
  }
  return child;
}

// The child's thread, below the caller's, and the writer that created its
// transcript (handed to its first turn, see launch_sub_agent; each later
// turn reopens the thread).
struct ChildThread {
  ThreadId thread_id;
  std::optional<rollout::RolloutRecorder> spawn_writer;
};

Awaitable<std::expected<ChildThread, Error>> create_child_thread(SubAgentDeps deps, AgentId caller,
                                                                 std::string label) {
  const auto parent_thread = deps.agents->with([&](const agents::AgentRegistry& r) {
    const auto row = r.get(caller);
    return row ? std::optional<ThreadId>(row->thread_id) : std::nullopt;
  });
  if (!deps.threads) {
    co_return std::unexpected(
        Error::internal("spawn_agent: could not create child thread: no thread store"));
  }
  auto creating = deps.threads->create_thread(label, parent_thread, "spawned_agent");
  auto created = co_await std::move(creating);
  if (!created) {
    co_return std::unexpected(Error::internal("spawn_agent: could not create child thread: " +
                                              created.error().to_string()));
  }
  co_return ChildThread{created->thread_id, std::move(created->recorder)};
}

// The model and thinking level the spawn chose, as the thread's own.
void keep_model_choice(const std::optional<config::Config>& config, const ThreadId& thread_id,
                       const SpawnRequest& request) {
  if (!config) return;
  if (request.model) (void)config->set(turn_machinery::thread_model_key(thread_id), *request.model);
  if (request.think) (void)config->set(turn_machinery::thread_think_key(thread_id), *request.think);
}

// Registers the child running in the roster, with its "spawned" event.
void register_child(agents::SharedAgentRegistry& registry, agents::RosterRow row) {
  registry.with([&](agents::AgentRegistry& r) {
    protocol::AgentSpawned spawned{row.id.str(),  row.parent_id->str(), row.visibility,
                                   row.label,     row.thread_id.str(),  std::nullopt,
                                   row.created_at};
    r.register_agent(std::move(row));
    r.emit(std::move(spawned));
  });
}

agents::RosterRow child_row(const AgentId& child_id, const AgentId& caller,
                            const SpawnRequest& request, const ChildFlavor& flavor,
                            std::string label, const ThreadId& thread_id) {
  agents::RosterRow row;
  row.id = child_id;
  row.parent_id = caller;
  row.visibility = request.visibility;
  row.label = std::move(label);
  row.thread_id = thread_id;
  row.flavor = flavor.name();
  row.token_cap = flavor.token_cap.transform([](std::uint64_t cap) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(cap, INT64_MAX));
  });
  row.created_at = base::wall_clock_ms();
  row.status = AgentStatus::kRunning;
  return row;
}

// Puts the spawn's task card into the child's mailbox.
void write_task_card(const agents::SharedAgentRegistry& registry, const AgentId& child_id,
                     const acp::TaskCard& card) {
  const auto target =
      registry.with([&](const agents::AgentRegistry& r) { return r.acp_result_target(child_id); });
  if (target) target->store.write_task_card(target->task_key, card);
}

// The child's file scope: the parked root's when it has one, else the
// caller's own, narrowed to its working directory when asked.
void scope_child(workspace::WorkspaceRegistry& workspaces, const AgentId& child,
                 const AgentId& caller, std::optional<workspace::WorkspaceState> parked,
                 bool active_root_only) {
  if (parked) {
    workspaces.set_scope(child, std::move(*parked));
    return;
  }
  workspaces.seed_from_parent(child, caller);
  if (active_root_only) workspaces.narrow_scope(child, {workspaces.resolve_for(child).origin});
}

// The child's mailbox with its task queued first, in place of any it had.
runtime::Receiver<turns::AgentOp> open_mailbox(const SubAgentDeps& deps,
                                               const runtime::Executor& executor,
                                               const AgentId& child_id, std::string task) {
  auto [sender, receiver] = turns::new_mailbox(executor);
  turns::AgentOp first = turns::agent_op::Dispatch{std::move(task)};
  (void)sender.try_send(first);
  deps.service->turns()->remove_mailbox(child_id);
  deps.service->turns()->add_mailbox(child_id, std::move(sender));
  return std::move(receiver);
}

}  // namespace

// g++ 12 at -O2 inlines Boost.Asio's coroutine-frame allocation into this
// frame but not its matching release, and reports the pair as a mismatched
// new and delete (see the same note in the sub-agent actor); off for this
// coroutine only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

Awaitable<SpawnResult> spawn_agent(SubAgentDeps deps, AgentId caller, SpawnRequest request,
                                   runtime::CancellationToken token) {
  const auto workspaces = agent_workspaces(*deps.service);
  std::optional<workspace::WorkspaceState> parked;
  if (request.scope_root && workspaces) {
    parked = parked_scope(*workspaces, caller, *request.scope_root);
    if (!parked) co_return unreachable_parked_root(*request.scope_root);
  }
  if (!deps.agents) {
    co_return std::unexpected(Error::internal("spawn_agent: no agent registry wired"));
  }
  const auto settings = config::OrchestrationSettings::read(deps.config);
  if (auto refusal = depth_refusal(*deps.agents, caller, settings)) co_return *refusal;
  auto slot = deps.sub_agents->try_take_slot(settings.max_concurrency);
  if (!slot) co_return concurrency_refusal(settings);
  const ChildFlavor flavor = child_flavor(deps, request);
  if (auto refusal = flavor_spawn_allowed(parent_flavor(deps, caller), flavor.name())) {
    co_return SpawnBlocked{std::move(*refusal)};
  }

  const std::string label = flavor.label_of(request.label);
  const AgentId child_id("agent:" + base::slugify(label, "agent") + "-" + short_id());
  auto creating = create_child_thread(deps, caller, request.label);
  auto thread = co_await std::move(creating);
  if (!thread) co_return std::unexpected(std::move(thread).error());
  keep_model_choice(deps.config, thread->thread_id, request);
  register_child(*deps.agents,
                 child_row(child_id, caller, request, flavor, label, thread->thread_id));
  if (request.card) write_task_card(*deps.agents, child_id, *request.card);

  const runtime::CancellationToken agent_token = token.child();
  deps.sub_agents->put_context(child_id, {agent_token, agent_token.child()});
  if (workspaces) {
    scope_child(*workspaces, child_id, caller, std::move(parked), request.active_root_only);
  }
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  auto queue = open_mailbox(deps, executor, child_id, std::move(request.task));
  const SubAgentRun run;
  auto task = launch_sub_agent(deps, child_id, thread->thread_id, agent_token, std::move(queue),
                               std::move(*slot), std::move(thread->spawn_writer), run);
  runtime::spawn(executor, std::move(task)).detach();
  deps.sub_agents->put_handle(child_id, run);
  co_return Spawned{
      child_id, thread->thread_id,
      request.card ? std::optional<std::string>(request.card->task_title) : std::nullopt};
}

#pragma GCC diagnostic pop

}  // namespace tavolen::core::sub_agents
