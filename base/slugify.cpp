/*
 * Builds the slug in one pass over the text, using each character's UTF-8 length to decide what it
 * maps to.
 */
#include "base/slugify.h"

#include "base/utf8.h"

namespace tavolen::base {

std::string slugify(std::string_view text, std::string_view fallback) {
  std::string slug;
  std::size_t offset = 0;
  while (offset < text.size()) {
    // One "-" per character: a multi-byte sequence (or a stray byte) is one.
    const std::size_t length = utf8_sequence_length(text, offset);
    const char c = text[offset];
    // A length of 0 marks a stray byte; stepping by 1 keeps the loop from stalling.
    offset += length == 0 ? 1 : length;
    char mapped = '-';
    if (length == 1 && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) mapped = c;
    if (length == 1 && c >= 'A' && c <= 'Z') mapped = static_cast<char>(c - 'A' + 'a');
    // Skips a dash that would lead or repeat, so "a__b" gives "a-b" and at most one dash is left
    // to trim.
    if (mapped == '-' && (slug.empty() || slug.back() == '-')) continue;
    slug += mapped;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? std::string(fallback) : slug;
}

}  // namespace tavolen::base
