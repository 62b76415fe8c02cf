/*
 * Cuts text into pieces by white space, by a separator character or by character class. The
 * functions that only select text return views into the caller's buffer, while those that change
 * it return new strings. Several of them start from one splitter that keeps empty parts, and then
 * drop, trim or convert what it yields. The others scan once and remember where the current run
 * began.
 */
#include "core/lists/text_pieces.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/utf8.h"
#include "base/white_space.h"

namespace tavolen::core::lists {
namespace {

// The code point at `offset` and its length; a byte that starts no valid
// sequence counts as one character that is not white space.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t offset) {
  const std::size_t length = base::utf8_sequence_length(text, offset);
  // The length of 1 keeps the caller's offset moving past a bad byte; with 0 its loop would not
  // end.
  if (length == 0) return {U'\uFFFD', 1};
  return {static_cast<char32_t>(base::utf8_decode_at(text, offset).code_point), length};
}

// The parts between occurrences of `separator`, empty ones included.
std::vector<std::string_view> split_keeping_empty(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  parts.reserve(4);
  for (;;) {
    // The search restarts on the shortened text. There is at least one part, even for empty text,
    // and "a;;b" gives "a", "" and "b".
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// The fixed ranges ignore the locale, and the bytes of a multi-byte UTF-8 character fall outside
// all three.
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::vector<std::string_view> collect_split_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  pieces.reserve(4);
  // `npos` means that no run is open. For " one  two\n" a run opens at 1 and closes at 4, and the
  // next opens at 6 and closes at 9.
  std::size_t start = std::string_view::npos;
  for (std::size_t offset = 0; offset < text.size();) {
    const auto [c, length] = code_point_at(text, offset);
    const bool blank = base::is_white_space(c);
    if (blank && start != std::string_view::npos) {
      pieces.push_back(text.substr(start, offset - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = offset;
    }
    offset += length;
  }
  // A run that reaches the end of the text has no white space behind it to close it.
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::string_view> collect_nonempty_pieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  pieces.reserve(4);
  for (std::string_view part : split_keeping_empty(text, separator)) {
    if (!part.empty()) pieces.push_back(part);
  }
  return pieces;
}

std::vector<std::string_view> collect_alnum_words(std::string_view text) {
  std::vector<std::string_view> words;
  words.reserve(4);
  std::size_t start = std::string_view::npos;
  // The extra pass at `text.size()` counts as a non-word character and closes a run that reaches
  // the end; the bound is tested before `text[i]` is read.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool word = i < text.size() && is_ascii_alnum(text[i]);
    if (word && start == std::string_view::npos) start = i;
    if (!word && start != std::string_view::npos) {
      words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    }
  }
  return words;
}

std::vector<std::string_view> collect_semicolon_clauses(std::string_view text) {
  std::vector<std::string_view> clauses;
  clauses.reserve(4);
  for (std::string_view part : split_keeping_empty(text, ';')) {
    // Trimming comes first so that full stops followed by white space are at the end when they are
    // stripped: " second one.. " becomes "second one".
    part = base::trim_white_space(part);
    while (!part.empty() && part.back() == '.') part.remove_suffix(1);
    if (!part.empty()) clauses.push_back(part);
  }
  return clauses;
}

std::vector<std::string> collect_title_cased_words(
    std::string_view text, const std::function<std::string(std::string_view, bool)>& normalize) {
  const auto parts = split_keeping_empty(text, ' ');
  std::vector<std::string> words;
  words.reserve(parts.size());
  // Empty text is one empty part, so `normalize` is still called once, with true.
  for (std::size_t i = 0; i < parts.size(); ++i) words.push_back(normalize(parts[i], i == 0));
  return words;
}

std::vector<std::string> collect_title_cased_hyphen_parts(
    std::string_view text, bool first_flag,
    const std::function<std::string(std::string_view, bool)>& lowercase) {
  const auto parts = split_keeping_empty(text, '-');
  std::vector<std::string> words;
  words.reserve(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    words.push_back(lowercase(parts[i], i == 0 && first_flag));
  }
  return words;
}

std::vector<std::string> collect_name_words(std::string_view text) {
  std::vector<std::string> words;
  words.reserve(4);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // At `text.size()` this test fails without reading the text, so the last part is handled like
    // the ones before it.
    if (i < text.size() && text[i] != '-' && text[i] != '_') continue;
    const std::string_view part = text.substr(start, i - start);
    start = i + 1;
    if (part.empty()) continue;
    // The byte length of the first character, which is the cut between what is upper-cased and
    // what is copied as it stands.
    const std::size_t head = base::utf8_sequence_length(part, 0);
    if (head == 0) {  // not a character: nothing to upper-case
      words.emplace_back(part);
      continue;
    }
    std::string upper;
    // The result may be longer than its source: U+00DF becomes "SS". `toUTF8String` appends, so
    // `upper` has to start empty.
    icu::UnicodeString(icu::UnicodeString::fromUTF8(part.substr(0, head)))
        .toUpper()
        .toUTF8String(upper);
    words.push_back(upper + std::string(part.substr(head)));
  }
  return words;
}

}  // namespace tavolen::core::lists
