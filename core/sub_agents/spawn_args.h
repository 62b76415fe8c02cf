#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "acp/task_card.h"
#include "core/error.h"
#include "core/flavors/flavor_loader.h"
#include "core/sub_agents/agent_operation_records.h"

namespace tavolen::core::sub_agents {

// A spawn's members as an edge hands them over, before the rules of a
// request apply: each absent where the edge has nothing of its form.
struct SpawnFields {
  std::optional<std::string> task{};
  std::optional<std::string> label{};
  std::optional<std::string> visibility{};
  std::optional<std::string> model{};
  std::optional<std::string> think{};
  std::optional<std::uint64_t> token_cap{};  // only a whole number above 0
  std::optional<std::string> scope{};
  std::optional<std::string> flavor{};
  std::optional<std::string> scope_root{};
  std::optional<acp::TaskCard> card{};
};

// The request the members make, under the rules both edges share; the error
// when `task` is absent or blank.
std::expected<SpawnRequest, Error> spawn_request_from(SpawnFields fields);

// Reads the spawn tool's JSON object; members of another form read as absent.
std::expected<SpawnRequest, Error> read_spawn_args(const nlohmann::json& args);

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
