/*
 * Turns a line of request text into a title. title_case first runs clean_line over the phrase,
 * then splits it into words and each word into hyphen parts, lets case_title_part decide every
 * part, and joins the results again with "-" and blanks. The functions keep no state; text outside
 * ASCII matters just where a first character is upper-cased.
 */
#include "core/task_card/title_case.h"

#include <unicode/unistr.h>

#include <array>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "base/white_space.h"
#include "core/lists/text_pieces.h"

namespace tavolen::core::task_card {

namespace {

constexpr std::array<std::string_view, 14> kSmallWords = {
    "a", "an", "and", "as", "at", "for", "from", "in", "of", "on", "or", "the", "to", "with"};

bool is_list_marker(char c) { return c == '*' || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// An empty part passes as well, so case_title_part hands it back empty.
bool is_kept_as_written(std::string_view part) {
  for (const char c : part) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.')) return false;
  }
  return true;
}

bool is_small_word(std::string_view lowered) {
  for (const auto word : kSmallWords) {
    if (word == lowered) return true;
  }
  return false;
}

// The result can be longer than the input, since the full mapping may give several letters: "ß"
// becomes "SS".
std::string upper_first_character(std::string_view part) {
  const std::size_t head = base::utf8_sequence_length(part, 0);
  if (head == 0) return std::string(part);  // not a character: nothing to upper-case
  std::string upper;
  icu::UnicodeString::fromUTF8(part.substr(0, head)).toUpper().toUTF8String(upper);
  return upper + std::string(part.substr(head));
}

std::string joined(const std::vector<std::string>& pieces, char separator) {
  std::string text;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += separator;
    text += pieces[i];
  }
  return text;
}

}  // namespace

std::string ascii_lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::string clean_line(std::string_view line) {
  std::string_view text = base::trim_white_space(line);
  while (!text.empty() && is_list_marker(text.front())) text.remove_prefix(1);
  text = base::trim_white_space(text);
  std::string unbolded;
  unbolded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips both stars, one here and one by the loop. At the last byte the comparison sees a
    // single character, so a lone "*" is kept and "***" leaves one.
    if (text.compare(i, 2, "**") == 0) {
      ++i;
      continue;
    }
    unbolded += text[i];
  }
  std::string cleaned;
  for (const auto piece : lists::collect_split_pieces(unbolded)) {
    if (!cleaned.empty()) cleaned += ' ';
    cleaned += piece;
  }
  return cleaned;
}

std::string case_title_part(std::string_view part, bool first) {
  // Must come before the small-word test, or "THE" and "OF" would be lowered.
  if (is_kept_as_written(part)) return std::string(part);
  if (!first) {
    auto lowered = ascii_lowered(part);
    if (is_small_word(lowered)) return lowered;
  }
  return upper_first_character(part);
}

std::string title_case(std::string_view phrase) {
  const std::string cleaned = clean_line(phrase);
  const auto words = lists::collect_title_cased_words(cleaned, [](std::string_view word,
                                                                  bool first_word) {
    // The word's position is passed down to its parts, so "well-being-of-all" becomes
    // "Well-Being-of-All" with a small "of".
    return joined(lists::collect_title_cased_hyphen_parts(word, first_word, case_title_part), '-');
  });
  return joined(words, ' ');
}

}  // namespace tavolen::core::task_card
