#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavolen::core::session {

// Appends one streamed delta of output item `item_id` to the turn's
// assistant text. Deltas of the item appended last join as they come; the
// first delta of another item is set off by one space unless the text ends,
// or the delta starts, with Unicode white space. Returning to an earlier
// item counts as another item. An empty delta only makes its item current.
void push_item_delta(std::string& text, std::optional<std::string>& current_item,
                     std::string_view item_id, std::string_view delta);

// The state of one turn's assistant text, for callers that keep it together.
struct AssistantText {
  std::string text;
  std::optional<std::string> current_item;

  void push(std::string_view item_id, std::string_view delta) {
    push_item_delta(text, current_item, item_id, delta);
  }
};

}  // namespace tavolen::core::session
