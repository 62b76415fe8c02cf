/*
 * Lower-cases UTF-8 text and splits it into words with ICU's character data. split_words decodes
 * one code point at a time and asks is_word_character whether it extends the current word or ends
 * it. Words keep their original bytes and case; lowering is a separate call.
 */
#include "runtime/unicode_words.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>

#include "base/utf8.h"

namespace tavolen::runtime {

std::string to_lower_unicode(std::string_view text) {
  const std::string valid = base::to_lossy_utf8(text);
  // ICU takes a 32-bit length; longer text comes back repaired but not lowered.
  if (valid.size() > INT32_MAX) return valid;
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  // The root locale keeps the result independent of the process's default locale, such as Turkish
  // rules for I.
  wide.toLower(icu::Locale::getRoot());
  std::string lowered;
  wide.toUTF8String(lowered);
  return lowered;
}

bool is_word_character(char32_t code_point) {
  const auto c = static_cast<UChar32>(code_point);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int64_t>(text.size());
  int64_t offset = 0;
  while (offset < length) {
    const int64_t start = offset;
    UChar32 c = 0;
    // U8_NEXT takes an int32_t offset; walk in chunks that stay within it.
    int32_t local = 0;
    // Eight bytes are enough, since a UTF-8 code point takes at most four.
    const int32_t window = static_cast<int32_t>(std::min<int64_t>(length - start, 8));
    U8_NEXT(bytes + start, local, window, c);
    offset = start + local;
    // U8_NEXT gives a negative value for ill-formed bytes, and still moves forward, so the loop
    // ends.
    if (c >= 0 && is_word_character(static_cast<char32_t>(c))) {
      current.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(local)));
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  // A word that reaches the end of the text has no separator to push it.
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

}  // namespace tavolen::runtime
