#include "core/sub_agents/sub_agents.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <utility>

#include "base/log.h"
#include "base/white_space.h"
#include "core/chat/chat_actor.h"
#include "core/config/orchestration_settings.h"
#include "core/sub_agents/spawn_args.h"
#include "core/sub_agents/work_card.h"
#include "core/task_loop/races.h"
#include "core/turn_machinery/episodic_exchange.h"
#include "core/turn_machinery/model_choice.h"
#include "core/turn_machinery/tavolen_service.h"
#include "core/vault/vault.h"
#include "runtime/sleep.h"
#include "runtime/task.h"

namespace tavolen::core::sub_agents {

namespace {

using protocol::AgentId;
using protocol::AgentStatus;
using protocol::ThreadId;
using runtime::Awaitable;
namespace agent_op = turns::agent_op;

nlohmann::json blocked(std::string reason) {
  return {{"status", "blocked"}, {"reason", std::move(reason)}};
}

std::optional<std::filesystem::path> flavors_dir(const turn_machinery::TavolenService& service) {
  const auto& vault_root = service.components().vault_root;
  if (!vault_root) return std::nullopt;
  return vault::flavors_dir_of(*vault_root);
}

// The parent's own flavor, loaded for its spawn gate; a flavor that fails to
// load skips the gate.
std::optional<flavors::Flavor> parent_flavor(const turn_machinery::TavolenService& service,
                                             const AgentId& caller) {
  const auto dir = flavors_dir(service);
  if (!dir) return std::nullopt;
  const auto name = service.components().agents->with([&](const agents::AgentRegistry& r) {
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

std::int64_t now_ms() { return turn_machinery::wall_clock_ms(); }

}  // namespace

// ---- SubAgents ----

std::optional<SubAgents::Slot> SubAgents::try_take_slot(std::uint64_t cap) {
  const std::uint64_t before = live_.fetch_add(1);
  if (cap < before + 1) {
    live_.fetch_sub(1);
    return std::nullopt;
  }
  return Slot(&live_);
}

SubAgents::Slot SubAgents::take_slot() {
  live_.fetch_add(1);
  return Slot(&live_);
}

void SubAgents::put_context(const protocol::AgentId& agent_id, AgentContext context) {
  std::lock_guard lock(contexts_mutex_);
  contexts_.insert_or_assign(agent_id, std::move(context));
}

void SubAgents::remove_context(const protocol::AgentId& agent_id) {
  std::lock_guard lock(contexts_mutex_);
  contexts_.erase(agent_id);
}

void SubAgents::set_turn_token(const protocol::AgentId& agent_id, runtime::CancellationToken turn) {
  std::lock_guard lock(contexts_mutex_);
  const auto found = contexts_.find(agent_id);
  if (found != contexts_.end()) found->second.turn = std::move(turn);
}

void SubAgents::interrupt_turn(const protocol::AgentId& agent_id) {
  std::lock_guard lock(contexts_mutex_);
  const auto found = contexts_.find(agent_id);
  if (found != contexts_.end()) found->second.turn.cancel();
}

void SubAgents::cancel_agents(const std::vector<protocol::AgentId>& agent_ids) {
  std::lock_guard lock(contexts_mutex_);
  for (const auto& id : agent_ids) {
    const auto found = contexts_.find(id);
    if (found != contexts_.end()) found->second.agent.cancel();
  }
}

void SubAgents::put_handle(const protocol::AgentId& agent_id, SubAgentRun run) {
  std::lock_guard lock(handles_mutex_);
  if (handles_.size() >= kHandlePruneThreshold) {
    std::erase_if(handles_, [](const auto& entry) { return entry.second.is_finished(); });
  }
  handles_.insert_or_assign(agent_id, std::move(run));
}

std::optional<SubAgentRun> SubAgents::take_handle(const protocol::AgentId& agent_id) {
  std::lock_guard lock(handles_mutex_);
  const auto found = handles_.find(agent_id);
  if (found == handles_.end()) return std::nullopt;
  SubAgentRun run = std::move(found->second);
  handles_.erase(found);
  return run;
}

std::set<protocol::AgentId> SubAgents::handle_ids() {
  std::lock_guard lock(handles_mutex_);
  std::set<protocol::AgentId> ids;
  for (const auto& [id, run] : handles_) ids.insert(id);
  return ids;
}

void SubAgents::note_wire_spawned(const protocol::AgentId& agent_id) {
  const auto live = handle_ids();
  std::lock_guard lock(wire_mutex_);
  std::erase_if(wire_spawned_, [&](const protocol::AgentId& id) { return !live.contains(id); });
  wire_spawned_.insert(agent_id);
}

bool SubAgents::take_wire_spawned(const protocol::AgentId& agent_id) {
  std::lock_guard lock(wire_mutex_);
  return wire_spawned_.erase(agent_id) > 0;
}

// ---- spawning ----

std::shared_ptr<workspace::WorkspaceRegistry> agent_workspaces(
    const turn_machinery::TavolenService& service) {
  const auto& pipeline = service.tool_pipeline();
  return pipeline ? pipeline->parts().workspaces : nullptr;
}

namespace {

// A hand-off's sub-agent works only under the root its task was parked under,
// taken from the caller's reach; none when that reach no longer holds it.
std::optional<workspace::WorkspaceState> parked_scope(
    const workspace::WorkspaceRegistry& workspaces, const AgentId& caller,
    const std::string& root) {
  return workspaces.resolve_for(caller).narrow_to_confined(std::filesystem::path(root));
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

}  // namespace

// g++ 12 at -O2 inlines Boost.Asio's coroutine-frame allocation into this
// frame but not its matching release, and reports the pair as a mismatched
// new and delete (see the same note in the sub-agent actor); off for this
// coroutine only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

Awaitable<AgentToolResult> spawn_agent(SubAgentDeps deps, AgentId caller, nlohmann::json args,
                                       runtime::CancellationToken token) {
  const auto& service = deps.service;
  auto read = read_spawn_args(args);
  if (!read) co_return std::unexpected(std::move(read).error());
  const SpawnArgs& spawn = *read;
  const auto workspaces = agent_workspaces(*service);
  std::optional<workspace::WorkspaceState> parked;
  if (spawn.scope_root && workspaces) {
    parked = parked_scope(*workspaces, caller, *spawn.scope_root);
    if (!parked) {
      co_return blocked(fmt::format(
          "the hand-off was parked under {} but the current workspace can no longer reach that "
          "root, so the agent could never read its own task file. Ask me to hand this off again "
          "once you're back in that project.",
          *spawn.scope_root));
    }
  }
  const auto& registry = service->components().agents;
  if (!registry) co_return std::unexpected("spawn_agent: no agent registry wired");
  const auto settings = config::OrchestrationSettings::read(service->components().config);

  const std::size_t depth =
      registry->with([&](const agents::AgentRegistry& r) { return r.lineage(caller).size(); });
  if (depth >= settings.max_depth) {
    co_return blocked(fmt::format(
        "agent depth cap reached: the parent is already {} deep and orchestration.maxDepth = {}, "
        "so a child would exceed it. Do this work inline instead of spawning another level.",
        depth, settings.max_depth));
  }
  auto& book = *deps.sub_agents;
  auto slot = book.try_take_slot(settings.max_concurrency);
  if (!slot) {
    co_return blocked(fmt::format(
        "concurrency cap reached: orchestration.maxConcurrency = {} background agents are already "
        "live. Collect some with await_agents before spawning more.",
        settings.max_concurrency));
  }

  const auto dir = flavors_dir(*service);
  std::optional<flavors::Flavor> child_flavor;
  if (spawn.flavor && dir) child_flavor = flavors::load_flavor_by_name(*dir, *spawn.flavor);
  std::optional<std::uint64_t> token_cap = spawn.token_cap;
  if (!token_cap && child_flavor && child_flavor->policy.token_cap.value_or(0) > 0) {
    token_cap = child_flavor->policy.token_cap;
  }
  const std::optional<std::string> child_flavor_name =
      child_flavor ? std::optional<std::string>(child_flavor->name) : std::nullopt;
  if (auto refusal = flavor_spawn_allowed(parent_flavor(*service, caller), child_flavor_name)) {
    co_return blocked(std::move(*refusal));
  }

  const std::string display_label =
      child_flavor ? "[" + child_flavor->name + "] " + spawn.label : spawn.label;
  const AgentId child_id("agent:" + slugify(display_label) + "-" + short_id());
  const auto parent_thread = registry->with([&](const agents::AgentRegistry& r) {
    const auto row = r.get(caller);
    return row ? std::optional<ThreadId>(row->thread_id) : std::nullopt;
  });
  if (!service->components().threads) {
    co_return std::unexpected("spawn_agent: could not create child thread: no thread store");
  }
  ThreadId thread_id;
  // The transcript's writer, handed to the sub-agent's first turn (see
  // launch_sub_agent); each later turn reopens the thread.
  std::optional<rollout::RolloutRecorder> spawn_writer;
  {
    auto creating =
        service->components().threads->create_thread(spawn.label, parent_thread, "spawned_agent");
    auto created = co_await std::move(creating);
    if (!created) {
      co_return std::unexpected("spawn_agent: could not create child thread: " +
                                created.error().to_string());
    }
    thread_id = created->thread_id;
    spawn_writer = std::move(created->recorder);
  }
  if (const auto& config = service->components().config) {
    if (spawn.model) (void)config->set(turn_machinery::thread_model_key(thread_id), *spawn.model);
    if (spawn.think) (void)config->set(turn_machinery::thread_think_key(thread_id), *spawn.think);
  }

  agents::RosterRow row;
  row.id = child_id;
  row.parent_id = caller;
  row.visibility = spawn.visibility;
  row.label = display_label;
  row.thread_id = thread_id;
  row.flavor = child_flavor_name;
  row.token_cap = token_cap.transform([](std::uint64_t cap) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(cap, INT64_MAX));
  });
  row.created_at = now_ms();
  row.status = AgentStatus::kRunning;
  registry->with([&](agents::AgentRegistry& r) {
    const std::int64_t created_at = row.created_at;
    r.register_agent(row);
    r.emit(protocol::AgentSpawned{child_id.str(), caller.str(), spawn.visibility, display_label,
                                  thread_id.str(), std::nullopt, created_at});
  });
  const auto card = task_card_from_spawn_args(args);
  if (card) {
    const auto target = registry->with(
        [&](const agents::AgentRegistry& r) { return r.acp_result_target(child_id); });
    if (target) target->store.write_task_card(target->task_key, *card);
  }

  const runtime::CancellationToken agent_token = token.child();
  book.put_context(child_id, {agent_token, agent_token.child()});
  if (workspaces) {
    scope_child(*workspaces, child_id, caller, std::move(parked), spawn.active_root_only);
  }

  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  auto [sender, receiver] = turns::new_mailbox(executor);
  turns::AgentOp first = agent_op::Dispatch{spawn.task};
  (void)sender.try_send(first);
  service->turns()->remove_mailbox(child_id);
  service->turns()->add_mailbox(child_id, std::move(sender));

  const SubAgentRun run;
  auto task = launch_sub_agent(deps, child_id, thread_id, agent_token, std::move(receiver),
                               std::move(*slot), std::move(spawn_writer), run);
  runtime::spawn(executor, std::move(task)).detach();
  book.put_handle(child_id, run);

  nlohmann::json answer = {
      {"agent_id", child_id.str()}, {"thread_id", thread_id.str()}, {"status", "running"}};
  if (card) answer["task_title"] = card->task_title;
  co_return answer;
}

#pragma GCC diagnostic pop

// ---- awaiting ----

namespace {

enum class WaitEnd { kCanceled, kFinished, kDeadline };

Awaitable<bool> finished_or_deadline(SubAgentRun run,
                                     std::chrono::steady_clock::time_point deadline) {
  using namespace boost::asio::experimental::awaitable_operators;
  const auto left = deadline - std::chrono::steady_clock::now();
  if (run.is_finished() || left <= std::chrono::steady_clock::duration::zero()) {
    co_return run.is_finished();
  }
  auto ending = run.finished();
  auto timer = runtime::sleep_for(left);
  auto first = std::move(ending) || std::move(timer);
  co_await std::move(first);
  co_return run.is_finished();
}

// The caller's stop first, then the task's end, then the deadline.
Awaitable<WaitEnd> wait_for_sub_agent(SubAgentRun run, runtime::CancellationToken token,
                                      std::chrono::steady_clock::time_point deadline) {
  // An ended sub-agent needs no race (a strand, a spawned coroutine and a
  // timer each), which adds up when many are collected at once; the stop
  // still comes first, as in the race.
  if (token.is_cancelled()) co_return WaitEnd::kCanceled;
  if (run.is_finished()) co_return WaitEnd::kFinished;
  auto waiting = task_loop::race_with_cancel(finished_or_deadline(run, deadline), token,
                                             task_loop::RaceOrder::CancelFirst);
  const auto raced = co_await std::move(waiting);
  if (!raced) co_return WaitEnd::kCanceled;
  co_return run.is_finished() ? WaitEnd::kFinished : WaitEnd::kDeadline;
}

nlohmann::json error_entry(const AgentId& id, std::string error) {
  return {{"agent_id", id.str()}, {"status", "error"}, {"error", std::move(error)}};
}

nlohmann::json canceled_entry(const AgentId& id) {
  return {{"agent_id", id.str()},
          {"status", "canceled"},
          {"detail", "await canceled (parent stopped)"}};
}

}  // namespace

Awaitable<AgentToolResult> await_agents(SubAgentDeps deps, AgentId caller, nlohmann::json args,
                                        runtime::CancellationToken token) {
  const auto& service = deps.service;
  if (!args.is_object() || !args.contains("agent_ids") || !args["agent_ids"].is_array()) {
    co_return std::unexpected("await_agents: missing required array `agent_ids`");
  }
  std::vector<AgentId> ids;
  std::vector<std::string> awaited;  // as the event names them
  for (const auto& item : args["agent_ids"]) {
    if (item.is_string() && !base::is_blank(item.get_ref<const std::string&>())) {
      ids.emplace_back(item.get_ref<const std::string&>());
      awaited.push_back(item.get<std::string>());
    }
  }
  if (ids.empty()) {
    co_return std::unexpected("await_agents: `agent_ids` must list at least one agent id");
  }
  const auto& registry = service->components().agents;
  if (registry) registry->emit(protocol::AgentAwaiting{caller.str(), std::move(awaited)});
  const auto settings = config::OrchestrationSettings::read(service->components().config);
  // A year bounds a timeout too large for the clock.
  const auto timeout = std::chrono::seconds(
      std::min<std::uint64_t>(settings.await_timeout_secs, 365ULL * 24 * 3600));
  auto& book = *deps.sub_agents;
  const auto deadline = std::chrono::steady_clock::now() + book.await_timeout().value_or(timeout);

  nlohmann::json results = nlohmann::json::array();
  for (const auto& id : ids) {
    if (token.is_cancelled()) {
      results.push_back(canceled_entry(id));
      continue;
    }
    if (registry) {
      const bool refused = registry->with([&](const agents::AgentRegistry& r) {
        if (!r.contains(id)) return false;
        const auto lineage = r.lineage(id);
        return std::ranges::find(lineage, caller) == lineage.end();
      });
      if (refused) {
        results.push_back(
            error_entry(id, "not a child of this agent \u2014 refusing to collect it"));
        continue;
      }
    }
    if (auto run = book.take_handle(id)) {
      auto waiting = wait_for_sub_agent(*run, token, deadline);
      const WaitEnd end = co_await std::move(waiting);
      if (end == WaitEnd::kCanceled) {
        book.put_handle(id, *run);
        results.push_back(canceled_entry(id));
      } else if (end == WaitEnd::kDeadline) {
        book.put_handle(id, *run);
        results.push_back({{"agent_id", id.str()},
                           {"status", "running"},
                           {"detail",
                            "still running after the await timeout \u2014 await this agent again "
                            "to check it later"}});
      } else {
        auto ending = run->take();
        if (const auto* outcome = std::get_if<SubAgentOutcome>(&*ending)) {
          results.push_back(outcome->to_status_json(id));
        } else {
          results.push_back(
              error_entry(id, "background agent task failed: " + std::get<std::string>(*ending)));
        }
      }
      continue;
    }
    const auto status = registry ? registry->with([&](const agents::AgentRegistry& r) {
      const auto row = r.get(id);
      return row ? std::optional<AgentStatus>(row->status) : std::nullopt;
    })
                                 : std::nullopt;
    if (status && *status != AgentStatus::kRunning) {
      results.push_back(
          {{"agent_id", id.str()}, {"status", std::string(protocol::agent_status_name(*status))}});
    } else {
      results.push_back(error_entry(id, "unknown or already-collected background agent"));
    }
  }
  co_return nlohmann::json{{"results", std::move(results)}};
}

// ---- delivery and redirects ----

std::optional<AgentId> nearest_live_ancestor(const turn_machinery::TavolenService& service,
                                             const AgentId& agent_id) {
  const auto& registry = service.components().agents;
  if (!registry) return std::nullopt;
  return registry->with([&](const agents::AgentRegistry& r) -> std::optional<AgentId> {
    const auto lineage = r.lineage(agent_id);
    for (std::size_t i = 1; i < lineage.size(); ++i) {
      if (lineage[i] == AgentId::supervisor()) continue;
      const auto row = r.get(lineage[i]);
      if (row && row->status == AgentStatus::kRunning) return lineage[i];
    }
    return std::nullopt;
  });
}

Awaitable<void> deliver_op(SubAgentDeps deps, AgentId agent_id, turns::AgentOp op) {
  const auto& service = deps.service;
  if (auto thread = agent_id.chat_root_thread()) {
    auto sending = chat::send_to_chat_root(deps.chat(), std::move(*thread), std::move(op));
    co_await std::move(sending);
    co_return;
  }
  if (service->turns()->try_deliver(agent_id, op)) co_return;
  if (std::holds_alternative<agent_op::AgentMessage>(op)) {
    const auto ancestor = nearest_live_ancestor(*service, agent_id);
    if (ancestor && *ancestor != agent_id) {
      auto passing = deliver_op(deps, *ancestor, std::move(op));
      co_await std::move(passing);
      co_return;
    }
  }
  base::log().warn(
      "submit to an agent with no live actor (finished/unknown); dropping the op agent={} op={}",
      agent_id, turns::agent_op_name(op));
}

namespace {

const std::string* non_blank_string(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return nullptr;
  const auto* text = found->get_ptr<const std::string*>();
  return base::is_blank(*text) ? nullptr : text;
}

}  // namespace

Awaitable<AgentToolResult> redirect_agent(SubAgentDeps deps, AgentId caller, nlohmann::json args) {
  const auto& service = deps.service;
  const auto* target_text = non_blank_string(args, "agent_id");
  if (!target_text) {
    co_return std::unexpected("redirect_agent: missing required string `agent_id`");
  }
  const AgentId target(*target_text);
  const auto* task = non_blank_string(args, "task");
  if (!task) co_return std::unexpected("redirect_agent: missing required string `task`");
  if (const auto& registry = service->components().agents) {
    const auto refusal = registry->with([&](const agents::AgentRegistry& r) -> std::string {
      const auto row = r.get(target);
      if (!row) return "unknown agent";
      const auto lineage = r.lineage(target);
      if (target == caller || std::ranges::find(lineage, caller) == lineage.end()) {
        return "not a child of this agent \u2014 refusing to redirect it";
      }
      if (row->status != AgentStatus::kRunning) {
        return "agent has already finished \u2014 nothing to redirect";
      }
      return {};
    });
    if (!refusal.empty()) co_return error_entry(target, refusal);
  }
  auto message = turns::new_agent_message(
      caller, 5,
      "REDIRECT from your orchestrator \u2014 STOP your current work and do this INSTEAD:\n" +
          *task);
  if (!message) co_return error_entry(target, message.error().own_text());
  auto delivering = deliver_op(deps, target, std::move(*message));
  co_await std::move(delivering);
  deps.sub_agents->interrupt_turn(target);
  co_return nlohmann::json{{"agent_id", target.str()}, {"status", "redirected"}};
}

// ---- endings ----

std::vector<bool> commit_terminals(const turn_machinery::TavolenService& service,
                                   const std::vector<SubAgentEnding>& endings) {
  const auto& registry = service.components().agents;
  if (!registry) return std::vector<bool>(endings.size(), false);
  std::vector<agents::StatusChange> changes;
  changes.reserve(endings.size());
  for (const auto& ending : endings) {
    changes.emplace_back(ending.agent_id, ending.outcome.status);
  }
  return registry->with([&](agents::AgentRegistry& r) {
    // The batch's roster rows are on disk already (see settle_ending).
    const auto changed = r.set_written_statuses(changes);
    for (std::size_t i = 0; i < endings.size(); ++i) {
      if (!changed[i]) continue;
      const auto& [agent_id, outcome] = endings[i];
      r.emit(protocol::AgentStatusChanged{agent_id.str(), outcome.status, outcome.detail});
      r.emit(protocol::AgentRetired{agent_id.str()});
    }
    return changed;
  });
}

namespace {

struct WorkCard {
  ThreadId chat;
  std::string notice;
};

// The card of the sub-agent's ending and the chat thread it descends from;
// none when it descends from no chat or has no row.
std::optional<WorkCard> work_card_of(const agents::AgentRegistry& r, const AgentId& agent_id,
                                     AgentStatus status) {
  std::optional<ThreadId> chat;
  for (const auto& id : r.lineage(agent_id)) {
    if (id.is_supervisor_or_chat_root()) {
      chat = id.chat_root_thread();
      break;
    }
  }
  const auto row = r.get(agent_id);
  if (!chat || !row) return std::nullopt;
  std::string_view title = row->label;
  if (row->flavor) {
    const std::string prefix = "[" + *row->flavor + "] ";
    if (title.starts_with(prefix)) title.remove_prefix(prefix.size());
  }
  auto notice = work_card_notice(
      title, status,
      row->created_at > 0 ? std::optional<std::int64_t>(row->created_at) : std::nullopt, now_ms(),
      agent_id, row->thread_id);
  if (!notice) return std::nullopt;
  return WorkCard{std::move(*chat), std::move(*notice)};
}

}  // namespace

Awaitable<void> project_sub_agent_work_card(std::shared_ptr<turn_machinery::TavolenService> service,
                                            AgentId agent_id, AgentStatus status) {
  std::vector<std::pair<AgentId, AgentStatus>> endings;
  endings.emplace_back(std::move(agent_id), status);
  auto carding = project_sub_agent_work_cards(std::move(service), std::move(endings));
  co_await std::move(carding);
}

Awaitable<void> project_sub_agent_work_cards(
    std::shared_ptr<turn_machinery::TavolenService> service,
    std::vector<std::pair<AgentId, AgentStatus>> endings) {
  const auto& registry = service->components().agents;
  if (!registry || !service->components().threads) co_return;
  std::vector<std::pair<WorkCard, AgentId>> cards;  // each with its helper
  registry->with([&](const agents::AgentRegistry& r) {
    for (const auto& [agent_id, status] : endings) {
      if (auto card = work_card_of(r, agent_id, status)) {
        cards.emplace_back(std::move(*card), agent_id);
      }
    }
  });
  // The cards of one chat that follow each other go to its transcript
  // together: many endings wait for one trip of its writer.
  for (std::size_t first = 0; first < cards.size();) {
    const ThreadId& chat = cards[first].first.chat;
    std::size_t end = first;
    std::vector<std::string> notices;
    for (; end < cards.size() && cards[end].first.chat == chat; ++end) {
      notices.push_back(cards[end].first.notice);
    }
    auto appending = service->components().threads->append_notices(chat, std::move(notices));
    const auto appended = co_await std::move(appending);
    for (std::size_t i = first; i < end; ++i) {
      const auto& [card, helper] = cards[i];
      if (const auto& written = appended[i - first]; !written) {
        base::log().warn(
            "work card rollout write failed; no card projected error={} chat={} helper={}",
            written.error().to_string(), card.chat, helper);
        continue;
      }
      turn_machinery::note_work_card(*service, card.chat, card.notice);
    }
    first = end;
  }
}

Awaitable<std::vector<AgentId>> cancel_agent_tree(SubAgentDeps deps, AgentId agent_id,
                                                  bool this_only) {
  const auto& service = deps.service;
  const auto& registry = service->components().agents;
  if (!registry) co_return std::vector<AgentId>{};
  const auto targets =
      this_only
          ? std::vector<AgentId>{agent_id}
          : registry->with([&](const agents::AgentRegistry& r) { return r.subtree(agent_id); });
  // The statuses are made final before the tokens fire: a sub-agent whose turn
  // stops at once then finds itself canceled already, and no report reaches
  // an ancestor that this same request cancels.
  const auto canceled = registry->with([&](agents::AgentRegistry& r) {
    std::vector<agents::StatusChange> changes;
    changes.reserve(targets.size());
    for (const auto& id : targets) changes.emplace_back(id, AgentStatus::kCanceled);
    // One roster commit for the whole tree.
    const auto changed = r.set_statuses(changes);
    std::vector<AgentId> done;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (!changed[i]) continue;
      r.emit(protocol::AgentStatusChanged{targets[i].str(), AgentStatus::kCanceled, std::nullopt});
      r.emit(protocol::AgentRetired{targets[i].str()});
      done.push_back(targets[i]);
    }
    return done;
  });
  deps.sub_agents->cancel_agents(targets);
  std::vector<std::pair<AgentId, AgentStatus>> cards;
  cards.reserve(canceled.size());
  for (const auto& id : canceled) cards.emplace_back(id, AgentStatus::kCanceled);
  auto carding = project_sub_agent_work_cards(service, std::move(cards));
  co_await std::move(carding);
  co_return canceled;
}

}  // namespace tavolen::core::sub_agents
