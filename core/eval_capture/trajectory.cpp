/*
 * Cuts a transcript into runs at its user messages and picks the n-th run that holds an assistant
 * message; the result is a view into the caller's items and must not outlive them.
 */
#include "core/eval_capture/trajectory.h"

#include <algorithm>
#include <string>
#include <variant>

namespace tavolen::core::eval_capture {

namespace {

using rollout::RolloutItem;

bool is_user_message(const RolloutItem& item) {
  return std::holds_alternative<RolloutItem::UserMessage>(item.value);
}

bool is_assistant_message(const RolloutItem& item) {
  return std::holds_alternative<RolloutItem::AssistantMessage>(item.value);
}

// The runs of the transcript, cut before every user message but the very
// first item.
std::vector<Items> runs_of(Items items) {
  std::vector<Items> runs;
  std::size_t start = 0;
  // Going one past the last item closes the final run. For user, assistant, user, assistant the
  // cuts fall at 2 and 4, giving [0,2) and [2,4); an empty transcript gives no runs.
  for (std::size_t i = 1; i <= items.size(); ++i) {
    if (i == items.size() || is_user_message(items[i])) {
      runs.push_back(items.subspan(start, i - start));
      start = i;
    }
  }
  return runs;
}

}  // namespace

std::expected<Items, base::Error> select_trajectory(Items items, std::uint64_t response_index) {
  std::uint64_t index = 0;
  for (Items run : runs_of(items)) {
    if (std::ranges::none_of(run, is_assistant_message)) continue;
    // Runs without an assistant message were skipped above and use up no number.
    if (index++ == response_index) return run;
  }
  return std::unexpected(base::Error::with_text(
      base::Error::Kind::InvalidParams,
      "no recorded trajectory for response index " + std::to_string(response_index)));
}

}  // namespace tavolen::core::eval_capture
