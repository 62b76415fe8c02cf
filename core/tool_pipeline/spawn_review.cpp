/*
 * Reads the review choices on a spawn card and turns an approved card into the arguments the
 * sub-agent is started with. Members are read leniently: one that is missing or of the wrong type
 * counts as not given, so an edited card cannot make these functions throw.
 */
#include "core/tool_pipeline/spawn_review.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/white_space.h"

namespace tavolen::core::tool_pipeline {

using nlohmann::json;

namespace {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  // Equal lengths are settled first, which keeps the index below within both texts.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool member_is_word(const json& args, const char* name, std::string_view word) {
  const auto found = args.find(name);
  return found != args.end() && found->is_string() &&
         ascii_equal_ignoring_case(found->get_ref<const std::string&>(), word);
}

// Missing, non-string and blank members all come back empty, so callers need one test for them.
std::string trimmed_string_member(const json& card, const char* name) {
  const auto found = card.find(name);
  if (found == card.end() || !found->is_string()) return {};
  return std::string(base::trim_white_space(found->get_ref<const std::string&>()));
}

}  // namespace

bool spawn_wants_review(const json& args) {
  if (!args.is_object()) return false;
  // A false here wins over a "hidden" visibility, while a non-boolean such as "yes" is ignored and
  // the other members decide.
  if (const auto review = args.find("review_before_run");
      review != args.end() && review->is_boolean()) {
    return review->get<bool>();
  }
  return member_is_word(args, "visibility", "hidden") || member_is_word(args, "mode", "background");
}

bool spawn_decision_is_skip(const json& args) {
  return args.is_object() && member_is_word(args, "decision", "skip");
}

json spawn_args_from_card(const json& card) {
  if (!card.is_object()) return card;
  // Starting from a copy keeps members this function does not know about.
  json args = card;
  std::string task = trimmed_string_member(card, "task");

  std::vector<std::string> goals;
  if (const auto listed = card.find("goals"); listed != card.end() && listed->is_array()) {
    for (const auto& goal : *listed) {
      if (!goal.is_string()) continue;
      auto text = std::string(base::trim_white_space(goal.get_ref<const std::string&>()));
      if (!text.empty()) goals.push_back(std::move(text));
    }
  }
  // For the task "Fix it" with goals "A" and " ", the blank one is dropped and the text gains the
  // heading and "- A". With no goals left, the heading is omitted too.
  if (!goals.empty()) {
    task += "\n\nGoals (what must be true when you're done):";
    for (const auto& goal : goals) task += "\n- " + goal;
  }
  if (const auto deliverable = trimmed_string_member(card, "review_artifact");
      !deliverable.empty()) {
    task += "\n\nDeliverable to produce for the user's review: " + deliverable;
  }
  // Added even when the card has no task text, so the ban on further spawning holds for any object
  // card.
  task +=
      "\n\nExecution constraint: do this work directly in this helper agent. Do not call "
      "spawn_agent or delegate to additional sub-agents.";

  args["task"] = std::move(task);
  args.erase("review_before_run");
  args.erase("decision");
  args.erase("_tavolen_todo_path");
  return args;
}

json skipped_spawn_value() {
  return json{{"status", "skipped"},
              {"detail",
               "the user skipped this task; do not spawn it — continue and handle the rest of the "
               "conversation."}};
}

}  // namespace tavolen::core::tool_pipeline
