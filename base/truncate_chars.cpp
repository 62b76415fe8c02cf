#include "base/truncate_chars.h"

#include "base/utf8.h"

namespace tavolen::base {

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) {
    const std::size_t length = base::utf8_sequence_length(text, offset);
    offset += length == 0 ? 1 : length;
  }
  return text.substr(0, offset);
}

std::string truncate_chars(std::string_view text, std::size_t count) {
  const std::string_view kept = first_chars(text, count);
  if (kept.size() == text.size()) return std::string(text);
  return std::string(kept) + "\u2026";
}

}  // namespace tavolen::base
