#include "base/truncate_chars.h"

#include <optional>
#include <utility>

#include "base/utf8.h"

namespace tavolen::base {

namespace {

// Where the well-formed sequence that holds text[offset] without starting
// there begins, and its length; nullopt when text[offset] starts a character.
// Such a sequence starts at most three bytes earlier, so the look is short
// however long the text.
std::optional<std::pair<std::size_t, std::size_t>> sequence_around(std::string_view text,
                                                                   std::size_t offset) {
  for (std::size_t back = 1; back <= 3 && back <= offset; ++back) {
    const std::size_t start = offset - back;
    const std::size_t length = base::utf8_sequence_length(text, start);
    if (length > back) return std::pair{start, length};
  }
  return std::nullopt;
}

}  // namespace

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) {
    const std::size_t length = base::utf8_sequence_length(text, offset);
    offset += length == 0 ? 1 : length;
  }
  return text.substr(0, offset);
}

std::string_view first_bytes(std::string_view text, std::size_t budget) {
  if (text.size() <= budget) return text;
  if (const auto split = sequence_around(text, budget)) return text.substr(0, split->first);
  return text.substr(0, budget);
}

std::string_view last_bytes(std::string_view text, std::size_t budget) {
  if (text.size() <= budget) return text;
  const std::size_t start = text.size() - budget;
  if (const auto split = sequence_around(text, start)) {
    return text.substr(split->first + split->second);
  }
  return text.substr(start);
}

std::string truncate_chars(std::string_view text, std::size_t count) {
  const std::string_view kept = first_chars(text, count);
  if (kept.size() == text.size()) return std::string(text);
  return std::string(kept) + "\u2026";
}

}  // namespace tavolen::base
