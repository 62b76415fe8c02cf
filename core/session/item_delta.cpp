#include "core/session/item_delta.h"

#include "base/utf8.h"
#include "base/white_space.h"

namespace tavolen::core::session {
namespace {

// Whether a decoded step is a well-formed white-space character.
bool is_white_space_step(base::Utf8Step step) {
  return step.code_point >= 0 && base::is_white_space(static_cast<char32_t>(step.code_point));
}

// Both take a text that is not empty.
bool starts_with_white_space(std::string_view text) {
  return is_white_space_step(base::utf8_decode_at(text, 0));
}

bool ends_with_white_space(std::string_view text) {
  return is_white_space_step(base::utf8_decode_last(text));
}

}  // namespace

void push_item_delta(std::string& text, std::optional<std::string>& current_item,
                     std::string_view item_id, std::string_view delta) {
  if (current_item && *current_item == item_id) {
    text += delta;
    return;
  }
  current_item = std::string(item_id);
  if (!delta.empty() && !text.empty() && !ends_with_white_space(text) &&
      !starts_with_white_space(delta)) {
    text += ' ';
  }
  text += delta;
}

}  // namespace tavolen::core::session
