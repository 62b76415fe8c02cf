#include "core/sub_agents/spawn_args.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "base/white_space.h"
#include "runtime/uuid_v7.h"

namespace tavolen::core::sub_agents {

namespace {

constexpr std::array<std::string_view, 8> kKnownModels = {
    "gpt-5.5",          "gpt-5.4-mini",      "claude-fable-5",         "claude-opus-4-8",
    "gemini-3.5-flash", "claude-sonnet-4-6", "gemini-3.1-pro-preview", "claude-haiku-4-5-20251001"};
constexpr std::array<std::string_view, 6> kThinkLevels = {"off",  "low",   "medium",
                                                          "high", "xhigh", "max"};

const std::string* string_member(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return base::equals_ignoring_ascii_case(a, b);
}

template <std::size_t N>
std::optional<std::string> one_of(const std::string* text,
                                  const std::array<std::string_view, N>& allowed) {
  if (!text) return std::nullopt;
  for (auto name : allowed) {
    if (*text == name) return *text;
  }
  return std::nullopt;
}

}  // namespace

std::expected<SpawnArgs, std::string> read_spawn_args(const nlohmann::json& args) {
  const auto* task = string_member(args, "task");
  if (!task || base::is_blank(*task)) {
    return std::unexpected("spawn_agent: missing required string `task`");
  }
  SpawnArgs read;
  read.task = *task;
  const auto* label = string_member(args, "label");
  read.label = label && !base::is_blank(*label) ? *label : "agent";
  const auto* visibility = string_member(args, "visibility");
  if (visibility && equals_ignoring_case(*visibility, "visible")) {
    read.visibility = protocol::AgentVisibility::kVisible;
  }
  read.model = one_of(string_member(args, "model"), kKnownModels);
  read.think = one_of(string_member(args, "think"), kThinkLevels);
  if (args.is_object()) {
    const auto cap = args.find("token_cap");
    // Signed or unsigned in the JSON reader, a whole number above 0.
    if (cap != args.end() && cap->is_number_integer() &&
        (cap->is_number_unsigned() || cap->get<std::int64_t>() > 0) &&
        cap->get<std::uint64_t>() > 0) {
      read.token_cap = cap->get<std::uint64_t>();
    }
  }
  const auto* scope = string_member(args, "scope");
  read.active_root_only = scope && equals_ignoring_case(*scope, "active_root_only");
  if (const auto* flavor = string_member(args, "flavor"); flavor && !base::is_blank(*flavor)) {
    read.flavor = std::string(base::trim_white_space(*flavor));
  }
  if (const auto* root = string_member(args, "_tavolen_scope_root")) read.scope_root = *root;
  return read;
}

std::string short_id() { return runtime::new_uuid_v7().simple().substr(24, 8); }

std::optional<acp::TaskCard> task_card_from_spawn_args(const nlohmann::json& args) {
  const auto* title = string_member(args, "task_title");
  if (!title || base::is_blank(*title)) return std::nullopt;
  acp::TaskCard card;
  card.task_title = std::string(base::trim_white_space(*title));
  const auto goals = args.find("goals");
  if (goals != args.end() && goals->is_array()) {
    for (const auto& goal : *goals) {
      if (!goal.is_string()) continue;
      const auto trimmed = base::trim_white_space(goal.get_ref<const std::string&>());
      if (!trimmed.empty()) card.goals.emplace_back(trimmed);
    }
  }
  const auto* artifact = string_member(args, "review_artifact");
  if (artifact && !base::is_blank(*artifact)) {
    card.review_artifact = std::string(base::trim_white_space(*artifact));
  }
  return card;
}

std::optional<std::string> flavor_spawn_allowed(const std::optional<flavors::Flavor>& parent,
                                                const std::optional<std::string>& child_flavor) {
  if (!parent) return std::nullopt;
  const auto* names = std::get_if<std::vector<std::string>>(&parent->policy.can_spawn.value);
  if (!names || names->empty()) {
    return flavors::spawn_refusal(parent->name, parent->policy.can_spawn, child_flavor);
  }
  if (child_flavor && std::ranges::find(*names, *child_flavor) != names->end()) {
    return std::nullopt;
  }
  // The spawn gate names a requested flavor in backquotes.
  std::string listed;
  for (const auto& name : *names) listed += (listed.empty() ? "" : ", ") + name;
  const std::string requested =
      child_flavor ? "`" + *child_flavor + "`" : "an unflavored sub-agent";
  return "the `" + parent->name + "` flavor may only spawn [" + listed + "]; " + requested +
         " is not allowed \u2014 pick one of those flavors.";
}

}  // namespace tavolen::core::sub_agents
