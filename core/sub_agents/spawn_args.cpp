/*
 * Turns the loose JSON arguments of a spawn_agent call into a SpawnRequest, and checks whether a
 * parent's flavor may spawn the child's. read_spawn_args picks out the fields through helpers that
 * give nothing for a missing or wrongly typed value; spawn_request_from then applies the defaults
 * and limits. Only a missing or blank task is an error: other unusable values are dropped or
 * replaced without a message.
 */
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

// Points into `args`, so the result is good only while `args` lives unchanged; string_field makes
// a copy instead.
const std::string* string_member(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

std::optional<std::string> string_field(const nlohmann::json& args, const char* key) {
  const auto* text = string_member(args, key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Signed or unsigned in the JSON reader, a whole number above 0.
std::optional<std::uint64_t> token_cap_field(const nlohmann::json& args) {
  if (!args.is_object()) return std::nullopt;
  const auto cap = args.find("token_cap");
  // The order matters. Unsigned values skip the signed read, which could turn a huge one negative;
  // -5 is stopped before the unsigned read would make it enormous; 0 fails the last test. 2.0 is
  // not an integer to the JSON reader and is refused too.
  if (cap != args.end() && cap->is_number_integer() &&
      (cap->is_number_unsigned() || cap->get<std::int64_t>() > 0) &&
      cap->get<std::uint64_t>() > 0) {
    return cap->get<std::uint64_t>();
  }
  return std::nullopt;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return base::equals_ignoring_ascii_case(a, b);
}

template <std::size_t N>
std::optional<std::string> one_of(const std::optional<std::string>& text,
                                  const std::array<std::string_view, N>& allowed) {
  // The match is exact, unlike that of visibility and scope: "high" is kept, while "High" gives
  // nothing.
  if (!text) return std::nullopt;
  for (auto name : allowed) {
    if (*text == name) return *text;
  }
  return std::nullopt;
}

}  // namespace

std::expected<SpawnRequest, Error> spawn_request_from(SpawnFields fields) {
  if (!fields.task || base::is_blank(*fields.task)) {
    return std::unexpected(Error::internal("spawn_agent: missing required string `task`"));
  }
  SpawnRequest request;
  request.task = std::move(*fields.task);
  const auto& label = fields.label;
  // Blankness only decides on the default; a label that has text is kept as given, with its outer
  // spaces.
  request.label = label && !base::is_blank(*label) ? *label : "agent";
  if (fields.visibility && equals_ignoring_case(*fields.visibility, "visible")) {
    request.visibility = protocol::AgentVisibility::kVisible;
  }
  // An unknown model or think level does not fail the spawn: the request simply carries none.
  request.model = one_of(fields.model, kKnownModels);
  request.think = one_of(fields.think, kThinkLevels);
  // Checked here as well as in token_cap_field, because this function also takes fields that did
  // not come from JSON. A cap of 0 means no cap.
  if (fields.token_cap && *fields.token_cap > 0) request.token_cap = fields.token_cap;
  request.active_root_only =
      fields.scope && equals_ignoring_case(*fields.scope, "active_root_only");
  // Trimmed because flavor_spawn_allowed compares names exactly, so " x " would not match "x".
  if (fields.flavor && !base::is_blank(*fields.flavor)) {
    request.flavor = std::string(base::trim_white_space(*fields.flavor));
  }
  request.scope_root = std::move(fields.scope_root);
  request.card = std::move(fields.card);
  return request;
}

std::expected<SpawnRequest, Error> read_spawn_args(const nlohmann::json& args) {
  return spawn_request_from({.task = string_field(args, "task"),
                             .label = string_field(args, "label"),
                             .visibility = string_field(args, "visibility"),
                             .model = string_field(args, "model"),
                             .think = string_field(args, "think"),
                             .token_cap = token_cap_field(args),
                             .scope = string_field(args, "scope"),
                             .flavor = string_field(args, "flavor"),
                             .scope_root = string_field(args, "_tavolen_scope_root"),
                             .card = task_card_from_spawn_args(args)});
}

// Takes the last eight of the 32 hex digits. A version 7 UUID begins with its time, so the leading
// digits would be alike for ids made close together. Eight digits are 32 bits, too few to rule out
// a repeat.
std::string short_id() { return runtime::new_uuid_v7().simple().substr(24, 8); }

std::optional<acp::TaskCard> task_card_from_spawn_args(const nlohmann::json& args) {
  const auto* title = string_member(args, "task_title");
  // The title decides whether there is a card at all: without one, goals and artifact are ignored.
  if (!title || base::is_blank(*title)) return std::nullopt;
  acp::TaskCard card;
  card.task_title = std::string(base::trim_white_space(*title));
  const auto goals = args.find("goals");
  if (goals != args.end() && goals->is_array()) {
    for (const auto& goal : *goals) {
      // Entries that are not strings or are blank are skipped, not refused: ["a ", 3, " "] leaves
      // the single goal "a".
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
  // Nothing returned means the spawn is allowed; a text is the reason for refusing it. A parent
  // without a flavor sets no limit.
  if (!parent) return std::nullopt;
  const auto* names = std::get_if<std::vector<std::string>>(&parent->policy.can_spawn.value);
  // With no list of names, or an empty one, the answer is left to flavors::spawn_refusal; the code
  // below can rely on at least one name.
  if (!names || names->empty()) {
    return flavors::spawn_refusal(parent->name, parent->policy.can_spawn, child_flavor);
  }
  // A child without a flavor matches no name, so a parent with a list refuses it as well.
  if (child_flavor && std::ranges::find(*names, *child_flavor) != names->end()) {
    return std::nullopt;
  }
  // The spawn gate names a requested flavor in backquotes.
  std::string listed;
  // The separator is chosen before the name is appended, so the first gets none: names x and y
  // give "x, y".
  for (const auto& name : *names) listed += (listed.empty() ? "" : ", ") + name;
  const std::string requested =
      child_flavor ? "`" + *child_flavor + "`" : "an unflavored sub-agent";
  return "the `" + parent->name + "` flavor may only spawn [" + listed + "]; " + requested +
         " is not allowed \u2014 pick one of those flavors.";
}

}  // namespace tavolen::core::sub_agents
