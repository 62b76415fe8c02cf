#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "acp/task_card.h"
#include "core/flavors/flavor_loader.h"
#include "protocol/agents/agent_visibility.h"

namespace tavolen::core::sub_agents {

// The arguments of a spawn as read from the model's (or the interface's)
// JSON object; members of another form read as absent.
struct SpawnArgs {
  std::string task;   // unchanged, never blank
  std::string label;  // "agent" when blank or absent
  protocol::AgentVisibility visibility = protocol::AgentVisibility::kHidden;
  std::optional<std::string> model;  // only a known model id, exact case
  std::optional<std::string> think;  // only a known thinking level, exact case
  std::optional<std::uint64_t> token_cap;
  bool active_root_only = false;
  std::optional<std::string> flavor;  // trimmed, not blank
  std::optional<std::string> scope_root;
};

// Reads the arguments; the error text when `task` is not a non-blank string.
std::expected<SpawnArgs, std::string> read_spawn_args(const nlohmann::json& args);

// The last 8 hexadecimal digits of a new UUIDv7.
std::string short_id();

// The task card a spawn describes: a non-blank "task_title" (trimmed), the
// trimmed non-blank string "goals" and a non-blank "review_artifact".
std::optional<acp::TaskCard> task_card_from_spawn_args(const nlohmann::json& args);

// Whether an agent of `parent` may spawn a child of `child_flavor`: none
// when allowed (always without a parent flavor), else the refusal text.
std::optional<std::string> flavor_spawn_allowed(const std::optional<flavors::Flavor>& parent,
                                                const std::optional<std::string>& child_flavor);

}  // namespace tavolen::core::sub_agents
