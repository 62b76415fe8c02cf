#pragma once

#include <nlohmann/json.hpp>

namespace tavolen::core::tool_pipeline {

// Whether a spawn_agent call must be reviewed before it runs: a boolean
// "review_before_run" decides alone; otherwise a "visibility" of "hidden" or a
// "mode" of "background" (ASCII case ignored) asks for review.
bool spawn_wants_review(const nlohmann::json& args);

// Whether an approved spawn card says to skip the task ("decision": "skip",
// ASCII case ignored).
bool spawn_decision_is_skip(const nlohmann::json& args);

// The spawn arguments of an approved (possibly edited) task card: the task
// text gathers the goals, the deliverable and the constraint that the sub-agent
// does the work itself; the review-only members are removed. A card that is
// not an object is returned unchanged.
nlohmann::json spawn_args_from_card(const nlohmann::json& card);

// What execute answers for a card whose decision is "skip".
nlohmann::json skipped_spawn_value();

}  // namespace tavolen::core::tool_pipeline
