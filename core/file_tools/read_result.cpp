/*
 * Measures text by the size it has as an escaped JSON string, and cuts text that passes a limit in
 * that measure. Counting and cutting both step through the text with the same per-character cost,
 * so the two agree on what fits.
 */
#include "core/file_tools/read_result.h"

#include <utility>

#include "base/utf8.h"

namespace tavolen::core::file_tools {
namespace {

// The escaped size and the byte length of the character at `offset`.
struct CharacterCost {
  std::uint64_t escaped;
  std::size_t bytes;
};

// `offset` must lie inside the text and at the start of a character. The byte length returned is
// at least 1, so the loops that add it up come to an end.
CharacterCost cost_at(std::string_view text, std::size_t offset) {
  const auto c = static_cast<unsigned char>(text[offset]);
  if (c == '"' || c == '\\') return {2, 1};
  if (c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') return {2, 1};
  if (c < 0x20) return {6, 1};
  if (c < 0x80) return {1, 1};
  const std::size_t length = base::utf8_sequence_length(text, offset);
  if (length == 0) return {6, 1};  // never met in checked text; counted as the worst case
  const std::string_view character = text.substr(offset, length);
  if (character == "\xC2\x85" || character == "\xE2\x80\xA8" || character == "\xE2\x80\xA9") {
    return {6, length};
  }
  return {length, length};
}

}  // namespace

std::uint64_t escaped_length(std::string_view text) {
  std::uint64_t total = 0;
  for (std::size_t offset = 0; offset < text.size();) {
    const CharacterCost cost = cost_at(text, offset);
    total += cost.escaped;
    offset += cost.bytes;
  }
  return total;
}

nlohmann::json read_result(std::string text, std::uint64_t max_chars) {
  std::uint64_t used = 0;
  std::size_t kept = 0;
  while (kept < text.size()) {
    const CharacterCost cost = cost_at(text, kept);
    // Testing before adding keeps the cut between characters. With a limit of 5, "ab\n\nc" uses 1
    // + 1 + 2 = 4; the second newline would make 6, so three bytes are kept.
    if (used + cost.escaped > max_chars) break;
    used += cost.escaped;
    kept += cost.bytes;
  }
  if (kept == text.size()) return nlohmann::json{{"content", std::move(text)}};

  // Taken before the resize, since the message needs the full size.
  const std::size_t total = text.size();
  text.resize(kept);
  return nlohmann::json{
      {"content", std::move(text)},
      {"truncated", "only the first " + std::to_string(kept) + " of the file's " +
                        std::to_string(total) + " bytes are shown; the remaining " +
                        std::to_string(total - kept) +
                        " bytes were left out, since the text, escaped for this result, "
                        "would pass fs_read's limit of " +
                        std::to_string(max_chars) + " characters"}};
}

}  // namespace tavolen::core::file_tools
