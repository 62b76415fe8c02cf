#include "core/session/item_delta.h"

#include "base/utf8.h"
#include "base/white_space.h"

namespace tavolen::core::session {
namespace {

// The code point of the well-formed sequence at `offset`, or none.
std::optional<char32_t> code_point_at(std::string_view text, std::size_t offset) {
  const std::size_t length = base::utf8_sequence_length(text, offset);
  if (length == 0) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
  if (length == 1) return byte(0);
  char32_t value = byte(0) & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3F);
  return value;
}

bool starts_with_white_space(std::string_view text) {
  const auto first = code_point_at(text, 0);
  return first && base::is_white_space(*first);
}

bool ends_with_white_space(std::string_view text) {
  // A sequence is at most four bytes long: step back over continuation bytes.
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 &&
         (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  const auto last = code_point_at(text, start);
  return last && start + base::utf8_sequence_length(text, start) == text.size() &&
         base::is_white_space(*last);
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
