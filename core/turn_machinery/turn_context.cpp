/*
 * Turns what the service knows at the moment of a turn into the messages and system text the model
 * gets. assemble_turn_context is the outer step: it compacts the history, gathers fragments
 * through turn_context_fragments and puts their text ahead of the input in one closing user
 * message. The helpers at the top build a fragment, or a value that goes into one, from the
 * machinery's sources and stores; a source that is missing or does not read counts as absent
 * rather than as an error. register_fragments decides which fragments join and in what order.
 * Nothing is cached here, so a changed setting or file shows up in the next call.
 */
#include "core/turn_machinery/turn_context.h"

#include <filesystem>
#include <map>
#include <memory>

#include "core/active_place/active_space_fragment.h"
#include "core/approval_queue/approval_rules.h"
#include "core/config/orchestration_settings.h"
#include "core/context/context_manager.h"
#include "core/context/delegation_policy_fragment.h"
#include "core/context/filesystem_memory_fragment.h"
#include "core/context/fragments.h"
#include "core/flavors/flavor_loader.h"
#include "core/resources/ownership_snapshot.h"
#include "core/skills/skill_catalog.h"
#include "core/spaces/space_store.h"
#include "core/task_loop/tool_results.h"
#include "core/tools/tool_dispatcher.h"
#include "core/turns/turn_relay.h"
#include "core/ui_context/ui_context_fragment.h"
#include "core/ui_layout/code_mode_fragment.h"
#include "core/ui_layout/layout_fragments.h"
#include "core/ui_layout/layout_outline.h"
#include "core/ui_layout/widget_catalog.h"
#include "core/vault/vault.h"
#include "protocol/ids.h"

namespace tavolen::core::turn_machinery {

namespace {

using context::ContextManager;

// The page of the thread's topic (its live segment first, then the highest
// topic id), when that topic has a summary.
std::unique_ptr<context::TopicPageFragment> topic_page(const TurnMachinery& machinery,
                                                       const protocol::ThreadId& thread_id) {
  const auto& topics = machinery.sources().topics;
  if (!topics) return nullptr;
  // A topic that does not read counts as none.
  const auto topic_id = topics->select_topic_of_thread(thread_id).value_or(std::nullopt);
  if (!topic_id) return nullptr;
  // The lookup can fail, or find no row for the id; value_or folds both into an empty optional, so
  // one test below covers them.
  auto topic = topics->select_topic_by_id(*topic_id).value_or(std::nullopt);
  if (!topic || !topic->summary) return nullptr;
  std::vector<std::string> facts;
  // Facts are optional: when their rows do not read, the page still goes out with its title and
  // summary and an empty list.
  if (auto rows = topics->select_topic_fact_rows(topic->id, false)) {
    for (auto& fact : *rows) facts.push_back(std::move(fact.text));
  }
  return std::make_unique<context::TopicPageFragment>(std::move(topic->title),
                                                      std::move(*topic->summary), std::move(facts));
}

// The outline of the stored layout, from the root; none when the turns
// have no layout store or the layout does not read.
std::unique_ptr<ui_layout::CurrentLayoutFragment> current_layout(const TurnMachinery& machinery) {
  const auto& store = machinery.sources().ui_layout;
  if (!store) return nullptr;
  auto current = store->current_value();
  if (!current) return nullptr;
  // Only the second half of the stored pair, the JSON, is used. A value that does not parse as a
  // layout, such as an empty object, ends in no fragment.
  auto layout = ui_layout::UiLayout::from_json_value(current->second);
  if (!layout) return nullptr;
  std::string outline;
  // "/root" is the path prefix of the outline, so the first child of the root is listed as
  // /root/children/0.
  ui_layout::write_layout_outline(layout->root, "/root", outline);
  return std::make_unique<ui_layout::CurrentLayoutFragment>(std::move(outline));
}

// Loads the named flavor from the vault's "flavors" folder. Both a name and a vault are needed,
// and without either the turn goes on with no role and no preferred executors.
std::optional<flavors::Flavor> agent_flavor(const TurnMachinery& machinery,
                                            const std::optional<std::string>& name) {
  const auto& vault_root = machinery.sources().vault_root;
  if (!name || !vault_root) return std::nullopt;
  // A flavor that does not load counts as none.
  return flavors::load_flavor(*vault_root / vault::kLayoutDirName / "flavors", *name)
      .value_or(std::nullopt);
}

// Joins three inputs: the executors come from the flavor alone, the root mark from the agent id,
// and the rest from the settings. Without a flavor preferred_executors keeps its default. The root
// mark is true for "agent:root" and "agent:root:th" but false for "agent:rootless".
context::DelegationPolicy delegation_policy(const config::OrchestrationSettings& settings,
                                            const std::optional<flavors::Flavor>& flavor,
                                            const protocol::AgentId& agent_id) {
  context::DelegationPolicy policy;
  if (flavor) policy.preferred_executors = flavor->policy.preferred_executors;
  policy.preferred_cli = settings.preferred_cli;
  policy.is_root = agent_id.is_supervisor_or_chat_root();
  policy.prefer_cli = settings.prefer_cli_over_subagent;
  policy.max_concurrency = settings.max_concurrency;
  policy.max_depth = settings.max_depth;
  policy.review_before_run = settings.review_before_run;
  return policy;
}

// The vault's memory inventory, with the active space's memory folder when
// a space is active (labelled by its name, or its slug when it cannot load).
std::unique_ptr<context::FilesystemMemoryFragment> filesystem_memory(
    const TurnMachinery& machinery, const std::filesystem::path& vault_root) {
  context::FilesystemMemoryFragment fragment(vault_root,
                                             context::FilesystemMemoryFragment::kDefaultBudget);
  // Two different objects are called spaces: this one, from the sources, resolves folders and
  // names, while the one under stores() tells which space is active.
  const auto& spaces = machinery.sources().spaces;
  if (spaces) {
    // An unreadable setting counts as no active space.
    const auto slug = machinery.stores().spaces.select_active_space().value_or(std::nullopt);
    // An empty slug also means that no space is active.
    if (slug && !slug->empty()) {
      auto dir = spaces->memory_dir(*slug);
      // Without a folder the fragment stays as built above and covers the vault alone, so the
      // space is not loaded for its name either.
      if (dir) {
        auto space = spaces->load(*slug);
        std::string label = space ? space->name : *slug;
        // The fragment is moved into the call and assigned from its result, so it is whole again
        // when it is moved into the return value.
        fragment = std::move(fragment).with_space_memory(std::move(*dir), std::move(label));
      }
    }
  }
  return std::make_unique<context::FilesystemMemoryFragment>(std::move(fragment));
}

// Expects sources().spaces to be set, which register_fragments checks before calling. Projects are
// added only when the machinery has them.
std::unique_ptr<active_place::ActiveSpaceFragment> active_space(const TurnMachinery& machinery) {
  active_place::ActiveSpaceFragment fragment(machinery.sources().spaces);
  if (const auto& projects = machinery.sources().projects) {
    fragment = std::move(fragment).with_projects(projects);
  }
  return std::make_unique<active_place::ActiveSpaceFragment>(std::move(fragment));
}

// What the interface shows the agent, with who owns each tab and terminal.
std::unique_ptr<ui_context::UiContextFragment> workspace(const TurnMachinery& machinery,
                                                         const protocol::AgentId& agent_id) {
  // Both maps are keyed by resource id, so if an id came twice the later record would win. They
  // stay empty when the machinery has no resources.
  std::map<std::string, std::string> owners;
  std::map<std::string, std::string> groups;
  if (machinery.sources().resources) {
    for (auto& record : resources::ownership_snapshot(*machinery.sources().resources).resources) {
      owners[record.resource_id] = record.owner;
      groups[record.resource_id] = record.group;
    }
  }
  // Without a UI context the snapshot is an empty JSON object, not null, and the fragment is still
  // built.
  auto snapshot = machinery.sources().ui_context
                      ? machinery.sources().ui_context->snapshot_for(agent_id)
                      : nlohmann::json::object();
  return std::make_unique<ui_context::UiContextFragment>(std::move(owners), std::move(groups),
                                                         std::move(snapshot));
}

// Adds the turn's fragments to a manager that already holds the defaults. The order of the calls
// is the order the model reads. Registering a marker that the defaults hold replaces that default
// and moves it to the new position: with a vault, "core_memory" leaves its early place and follows
// "delegation_policy". Moving a call therefore changes the prompt, and the fixture test pins the
// sequence.
void register_fragments(ContextManager& manager, const TurnMachinery& machinery,
                        const protocol::AgentId& agent_id,
                        const std::optional<std::string>& flavor_name,
                        const std::optional<protocol::ThreadId>& thread_id) {
  if (thread_id) {
    if (auto page = topic_page(machinery, *thread_id)) manager.register_fragment(std::move(page));
  }
  // Loaded once for two uses: its body becomes the role here, and its policy feeds the delegation
  // fragment below.
  const auto flavor = agent_flavor(machinery, flavor_name);
  if (flavor) manager.register_fragment(std::make_unique<context::AgentRoleFragment>(flavor->body));
  // The settings are read even without a config store, and the defaults then leave orchestration
  // on.
  const auto settings = config::OrchestrationSettings::read(machinery.sources().config);
  if (settings.inapp_orchestrate) {
    manager.register_fragment(std::make_unique<context::DelegationPolicyFragment>(
        delegation_policy(settings, flavor, agent_id)));
  }
  if (const auto& vault_root = machinery.sources().vault_root) {
    const auto layout_dir = *vault_root / vault::kLayoutDirName;
    // Takes the place of the default core memory, which has no body.
    manager.register_fragment(
        std::make_unique<context::CoreMemoryFragment>(layout_dir / "profile.md"));
    manager.register_fragment(filesystem_memory(machinery, *vault_root));
    const auto skills = skills::skill_catalog_lines(layout_dir / "skills");
    // With no skills the fragment is left out altogether, rather than sent with an empty list.
    if (!skills.empty()) {
      std::string text;
      // The newline goes before each line but the first, so lines "a" and "b" give "a\nb" with
      // none at the end.
      for (const auto& line : skills) text += (text.empty() ? "" : "\n") + line;
      manager.register_fragment(std::make_unique<context::AvailableSkillsFragment>(text));
    }
  }
  if (machinery.sources().spaces) manager.register_fragment(active_space(machinery));
  // Host rules and the permission text matter only when the model has tools. Without a dispatcher
  // the default "permissions" fragment stays where it was.
  if (machinery.tools()) {
    // A rule list that does not read becomes an empty one, and the network fragment still joins.
    auto hosts = machinery.stores()
                     .approval_rules.list_approval_rules(approval_queue::kHostRule)
                     .value_or(std::vector<std::string>{});
    manager.register_fragment(std::make_unique<context::NetworkRuleFragment>(std::move(hosts)));
    manager.register_fragment(std::make_unique<context::PermissionProfileFragment>(
        machinery.tools()->permission_context_body()));
  }
  // From here on only the layout is conditional; widgets, code mode and the workspace join every
  // turn, with the workspace last.
  manager.register_fragment(
      std::make_unique<ui_layout::AvailableWidgetsFragment>(ui_layout::widget_catalog()));
  if (auto layout = current_layout(machinery)) manager.register_fragment(std::move(layout));
  manager.register_fragment(std::make_unique<ui_layout::CodeModeFragment>());
  manager.register_fragment(workspace(machinery, agent_id));
}

}  // namespace

ContextManager turn_context_fragments(const TurnMachinery& machinery,
                                      const protocol::AgentId& agent_id,
                                      const std::optional<std::string>& flavor,
                                      const std::optional<protocol::ThreadId>& thread_id) {
  std::error_code ignored;
  // The error_code overload returns an empty path on failure instead of throwing, so a deleted
  // working directory does not stop the turn.
  auto cwd = std::filesystem::current_path(ignored);
  auto manager = ContextManager::with_default_fragments(cwd, std::nullopt);
  register_fragments(manager, machinery, agent_id, flavor, thread_id);
  return manager;
}

AssembledContext assemble_turn_context(const TurnMachinery& machinery,
                                       const std::vector<rollout::RolloutItem>& history,
                                       const std::string& input, const protocol::AgentId& agent_id,
                                       const std::optional<std::string>& flavor,
                                       const std::optional<protocol::ThreadId>& thread_id) {
  const auto manager = turn_context_fragments(machinery, agent_id, flavor, thread_id);
  // The budget covers the conversation alone. The context blocks and the input are added
  // afterwards and are not counted, so the whole request can be larger than kTurnHistoryBudget.
  AssembledContext context{
      task_loop::compact_history(turns::history_messages(history), kTurnHistoryBudget),
      machinery.turn_context().base_instructions};
  model_client::Message turn{model_client::Role::User, {}};
  // A fragment without a body gives no block, so there can be fewer blocks than registered
  // fragments.
  for (auto& block : context::collect_external_blocks(manager)) {
    turn.content.emplace_back(model_client::block::Text{std::move(block)});
  }
  // The input is the last block, after all context, and is added as it came, without a tag around
  // it.
  turn.content.emplace_back(model_client::block::Text{input});
  context.messages.push_back(std::move(turn));
  return context;
}

}  // namespace tavolen::core::turn_machinery
