#pragma once

#include <nlohmann/json.hpp>

// The editable task card shown before optional background work by a sub-agent:
// a short title, a list of goals, the artifact the user reviews at the end,
// and which goals reach outside (sending, posting, editing, ...). Drafting is
// pure text work: no model call, no side effect.
namespace tavolen::core::task_card {

// The card drafted from the arguments {"task", "task_title" (or "title"),
// "goals", "review_artifact"}: {"goals", "review_artifact", "task_title",
// "write_warnings"}. Members the arguments leave out (or blank) are derived
// from the task text; arguments that are not an object count as empty.
// "feedback" does not change the card: the model applies a user's feedback
// by passing the revised fields themselves.
nlohmann::json draft_task_card(const nlohmann::json& arguments);

// A spawn input held for review with its missing card fields filled in:
// "task_title", "goals" and "review_artifact" are taken from the drafted card
// where the input lacks them or holds null, an empty array or a blank
// string; every other value stays. A non-object input is returned unchanged.
nlohmann::json spawn_input_with_drafted_card(const nlohmann::json& spawn_input);

}  // namespace tavolen::core::task_card
