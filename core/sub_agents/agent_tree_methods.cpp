/*
 * Serves queries over the agent tree and lets one agent, or the user's roots, send a message to an
 * agent further down. The two lists count owned resources first, then walk the registry inside one
 * locked callback, bringing evicted agents back before they filter. The single-task lookup takes
 * only keys under the lock and reads the stored card and result afterwards. Messaging does the
 * opposite and keeps the lock from its subtree check to the published event.
 */
#include "core/sub_agents/agent_tree_methods.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "acp/endpoint_id.h"
#include "core/config/orchestration_settings.h"
#include "core/server/method_answers.h"
#include "core/turns/agent_op.h"
#include "protocol/agents/agent_results.h"
#include "protocol/tasks/task_results.h"

namespace tavolen::core::sub_agents {

namespace {

using jsonrpc::JsonRpcErrorObject;
using server::RequestResult;

// The message kind of one agent writing to another.
constexpr std::uint32_t kAgentMessageKind = 5;
// Applies only when the request gives no limit. An explicit limit of 0 is kept and gives an empty
// page that still carries the total.
constexpr std::uint32_t kDefaultPageSize = 10;

using OwnedCounts = std::map<protocol::AgentId, std::size_t>;

RequestResult no_registry() { return std::unexpected(server::internal_error("no agent registry")); }

RequestResult invalid_params(std::string message) {
  return std::unexpected(JsonRpcErrorObject::invalid_params(std::move(message)));
}

// Taken and released before the agent registry's lock.
OwnedCounts owned_counts(const AgentTreeDeps& deps) {
  // An empty map makes summary_of report 0 for each agent.
  if (!deps.resources) return {};
  return deps.resources->with(
      [](const resources::ResourceRegistry& r) { return r.owned_resource_counts(); });
}

// Keeps the two built-in ids out of both lists, even when the registry holds rows for them.
bool never_listed(const protocol::AgentId& id) {
  return id == protocol::AgentId::supervisor() || id == protocol::AgentId::user();
}

// A row passes when root occurs in its lineage; without a root each row passes. The lineage is
// looked up anew for each row, so callers run the cheaper filters first.
bool under_root(const agents::AgentRegistry& registry, const agents::RosterRow& row,
                const std::optional<protocol::AgentId>& root) {
  if (!root) return true;
  const auto lineage = registry.lineage(row.id);
  return std::ranges::find(lineage, *root) != lineage.end();
}

// After an eviction, the evicted agents of what is asked for come back from
// the roster before the list is taken.
void catch_up(agents::AgentRegistry& registry, const std::optional<protocol::AgentId>& root,
              bool whole_roster_without_root) {
  const auto& store = registry.persistence();
  // Nothing needs loading unless agents were evicted, and nothing can be loaded without a store.
  if (!registry.pruned() || !store) return;
  // With a root only its subtree is loaded. Without one, the flag decides: tasks_list asks for the
  // whole roster because its total and pages must count evicted agents too, while agent_list
  // passes false and lists what is in memory.
  if (root) {
    registry.adopt_persisted(store->load_subtree(*root));
  } else if (whole_roster_without_root) {
    registry.adopt_persisted(store->load_all());
  }
}

protocol::AgentInfo summary_of(const agents::RosterRow& row, const OwnedCounts& counts) {
  const auto owned = counts.find(row.id);
  // An agent missing from the counts owns nothing.
  const std::size_t count = owned == counts.end() ? 0 : owned->second;
  // The fields are filled by position, so this order must match the declaration of AgentInfo. The
  // count is clamped before the cast: 5000000000 becomes 4294967295 and does not wrap to a small
  // number.
  return {row.id.str(),     row.parent_id.transform(&protocol::AgentId::to_string),
          row.visibility,   row.status,
          row.label,        row.thread_id.str(),
          row.current_tool, static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX)),
          row.created_at};
}

// The supervisor, or a chat root that names its thread.
bool speaks_for_the_user(const protocol::AgentId& sender) {
  return sender == protocol::AgentId::supervisor() || sender.is_chat_root();
}

std::string recipient_text(std::string_view to) {
  return "agent/message recipient " + std::string(to);
}

}  // namespace

RequestResult agent_list(const AgentTreeDeps& deps, const protocol::AgentListParams& params) {
  // Taken before the agent registry is entered, so the two locks are never nested here.
  const OwnedCounts counts = owned_counts(deps);
  if (!deps.agents) return no_registry();
  protocol::AgentListResponse response;
  deps.agents->with([&](agents::AgentRegistry& registry) {
    // Must come before the loop, because it can add rows to the registry being walked.
    catch_up(registry, params.root, false);
    for (const auto& row : registry.all()) {
      if (never_listed(row.id)) continue;
      if (params.visible_only && row.visibility == protocol::AgentVisibility::kHidden) continue;
      if (!under_root(registry, row, params.root)) continue;
      response.agents.push_back(summary_of(row, counts));
    }
  });
  return protocol::to_json(response);
}

// Lists agents that have a parent, one page at a time. It collects all matches, sorts only as far
// as the page's end and copies just the page.
RequestResult tasks_list(const AgentTreeDeps& deps, const protocol::TasksListParams& params) {
  const OwnedCounts counts = owned_counts(deps);
  if (!deps.agents) return no_registry();
  protocol::AgentListResponse response;
  deps.agents->with([&](agents::AgentRegistry& registry) {
    // Run before any row pointer is taken, since adopting rows changes the registry those pointers
    // refer into.
    catch_up(registry, params.root, true);
    // Pointers into the registry, so only the page is copied.
    std::vector<const agents::RosterRow*> tasks;
    registry.for_each_row([&](const agents::RosterRow& row) {
      if (never_listed(row.id) || !row.parent_id) return;
      if (!under_root(registry, row, params.root)) return;
      // The pointer is used only inside this callback, while the registry is locked.
      tasks.push_back(&row);
    });
    // Counts all matches before paging, so a client can tell how many pages there are.
    response.total = static_cast<std::uint32_t>(std::min<std::size_t>(tasks.size(), UINT32_MAX));
    // Clamping keeps offset at or below end. With 25 tasks and the default limit, offset 20 gives
    // end 25 and five entries; offset 40 is cut to 25 and gives an empty page.
    const std::size_t offset = std::min<std::size_t>(params.offset.value_or(0), tasks.size());
    const std::size_t end =
        std::min<std::size_t>(tasks.size(), offset + params.limit.value_or(kDefaultPageSize));
    // Newest first, ties by the larger id; only as far as the page reaches.
    std::ranges::partial_sort(tasks, tasks.begin() + static_cast<std::ptrdiff_t>(end),
                              [](const agents::RosterRow* a, const agents::RosterRow* b) {
                                return std::tie(a->created_at, a->id) >
                                       std::tie(b->created_at, b->id);
                              });
    // Rows before the offset had to be sorted to find the page, but they are not copied.
    for (std::size_t i = offset; i < end; ++i) {
      response.agents.push_back(summary_of(*tasks[i], counts));
    }
  });
  return protocol::to_json(response);
}

RequestResult tasks_get(const AgentTreeDeps& deps, const protocol::TasksGetParams& params) {
  if (!deps.agents) return no_registry();
  const protocol::AgentId& id = params.agent_id;
  struct Found {
    protocol::ThreadId task_key;
    std::optional<agents::AgentRegistry::MailboxTarget> target;
  };
  // Copies out the task key and the place to read from, so the reads below run without the
  // registry's lock. An empty result means the registry has no task key for this id.
  const auto found = deps.agents->with([&](const agents::AgentRegistry& registry) {
    auto key = registry.acp_task_key(id);
    return key ? std::optional<Found>(Found{std::move(*key), registry.acp_result_target(id)})
               : std::nullopt;
  });
  if (!found) return invalid_params("unknown agent `" + id.str() + "`");
  protocol::TasksGetResponse response{id.str(), found->task_key.str(), std::nullopt, std::nullopt};
  // Without a target both card and artifact stay unset. With one, the artifact is filled in
  // whether or not a card is found.
  if (found->target) {
    const auto& [store, key] = *found->target;
    if (auto card = store.read_task_card(key)) {
      response.card = protocol::TaskCard{card->task_title, card->goals, card->review_artifact};
    }
    response.artifact = protocol::TaskArtifact{"result.md", store.read_result(key)};
  }
  return protocol::to_json(response);
}

RequestResult agent_message(const AgentTreeDeps& deps, const protocol::AgentMessageParams& params,
                            MessageOrigin origin) {
  if (!config::OrchestrationSettings::read(deps.config).inapp_orchestrate) {
    return std::unexpected(
        JsonRpcErrorObject::make(JsonRpcErrorObject::kInvalidRequest,
                                 "agent/message is disabled (flags.inapp_orchestrate = false)"));
  }
  if (!deps.agents) return no_registry();
  const protocol::AgentId from(params.from);
  const protocol::AgentId to(params.to);
  // Built before the lock is taken; a malformed sender is reported here, ahead of the origin and
  // recipient checks.
  auto message = turns::new_agent_message(from, kAgentMessageKind, params.body);
  if (!message) return invalid_params("invalid sender endpoint: " + message.error().own_text());
  // A connection speaks only for the user: naming a sub-agent as the sender
  // would let it put words in that sub-agent's mouth.
  if (origin == MessageOrigin::kConnection && !speaks_for_the_user(from)) {
    return invalid_params("invalid sender endpoint: a connection speaks only for the user's roots");
  }
  // This `to` shadows the agent id above and serves only to validate the text; after the if, `to`
  // is the agent id again.
  if (auto to = acp::EndpointId::make(params.to); !to) {
    return invalid_params("invalid recipient endpoint: " + to.error().own_text());
  }
  // The recipient is set separately because new_agent_message is given only the sender, kind and
  // body.
  message->to = params.to;
  // Held from the subtree check through the delivery and the event, so a
  // recipient that passed the checks cannot finish or disappear before its
  // message is queued. The actors' lock is taken inside this one (never the
  // other way round: nothing holding the actors' lock takes the registry's).
  return deps.agents->with([&](agents::AgentRegistry& registry) -> RequestResult {
    const auto subtree = registry.subtree(from);
    // Sending to oneself is refused even if the subtree lists the sender. A root may write to its
    // child or grandchild, but a child may not write to its parent or a sibling.
    if (to == from || std::ranges::find(subtree, to) == subtree.end()) {
      return invalid_params(recipient_text(params.to) + " is not in sender " + params.from +
                            "'s subtree");
    }
    // The row is used without a null check because the subtree check just found this id under the
    // same lock.
    if (registry.get(to)->status != agents::AgentStatus::kRunning) {
      return invalid_params(recipient_text(params.to) + " has finished (no turn to receive it)");
    }
    if (deps.before_delivery) deps.before_delivery();
    // Copied before the message is moved into the op, since the event below still needs it.
    const std::string message_id = message->id;
    if (deps.actors) {
      turns::AgentOp op = std::move(*message);
      // A failed delivery returns before the event is emitted, so with live queues present only
      // accepted messages are published.
      if (!deps.actors->try_deliver(to, op)) {
        return invalid_params(recipient_text(params.to) + " has no live turn to receive it");
      }
    }
    registry.emit(protocol::AgentMessagePosted{params.from, params.to, params.body, message_id});
    return jsonrpc::Value(nullptr);
  });
}

// Each lambda holds its own copy of deps. The first three return their answer, while the message
// method sends its reply over the connection itself.
void bind_agent_tree_methods(server::MethodTable& methods, const AgentTreeDeps& deps) {
  methods.bind<protocol::AgentListParams>(
      "agent/list",
      [deps](const protocol::AgentListParams& params) { return agent_list(deps, params); });
  methods.bind<protocol::TasksListParams>(
      "tasks/list",
      [deps](const protocol::TasksListParams& params) { return tasks_list(deps, params); });
  methods.bind<protocol::TasksGetParams>(
      "tasks/get",
      [deps](const protocol::TasksGetParams& params) { return tasks_get(deps, params); });
  methods.bind_connection<protocol::AgentMessageParams>(
      "agent/message",
      [deps](jsonrpc::RequestId id, protocol::AgentMessageParams params,
             transport::ConnectionSender out) -> runtime::Awaitable<void> {
        // The origin is fixed here and not read from the params, so a client cannot claim to be an
        // agent's own actor. The message is fully handled, and the registry's lock released,
        // before the reply is awaited.
        auto replying = server::send_reply(out, std::move(id),
                                           agent_message(deps, params, MessageOrigin::kConnection));
        co_await std::move(replying);
      });
}

}  // namespace tavolen::core::sub_agents
