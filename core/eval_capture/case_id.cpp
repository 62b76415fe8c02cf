/*
 * Builds the readable id of a draft case from the user message, the thread id and the response
 * index, and quotes literal text for use in a regular expression. Characters are classed by ASCII
 * ranges alone, so the result doesn't depend on the locale.
 */
#include "core/eval_capture/case_id.h"

namespace tavolen::core::eval_capture {

namespace {

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string without_edge_underscores(std::string_view text) {
  const auto first = text.find_first_not_of('_');
  // Empty text or underscores alone end here, so the search from the back below is sure to find a
  // character.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of('_') - first + 1));
}

constexpr std::size_t kSlugLimit = 40;

}  // namespace

std::string case_slug(std::string_view user_message) {
  std::string slug;
  slug.reserve(user_message.size());
  // A multi-byte character is one character: its continuation bytes add no
  // further "_".
  for (unsigned char c : user_message) {
    if ((c & 0xC0) == 0x80) continue;
    if (is_ascii_alnum(c)) {
      slug.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                          : static_cast<char>(c));
    } else if (slug.empty() || slug.back() != '_') {
      slug.push_back('_');
    }
  }
  slug = without_edge_underscores(slug);
  // The cut can fall just after a "_", so the edges are trimmed again: 39 letters, "_" and "b" are
  // cut to 40 characters and end as the 39 letters.
  if (slug.size() > kSlugLimit)
    slug = without_edge_underscores(std::string_view(slug).substr(0, kSlugLimit));
  return slug.empty() ? "captured_turn" : slug;
}

std::string short_thread_id(const protocol::ThreadId& thread_id) {
  std::string id;
  for (unsigned char c : thread_id.str()) {
    // Counts the characters kept, not the bytes read; an id with fewer than eight yields a shorter
    // string.
    if (id.size() == 8) break;
    if (is_ascii_alnum(c)) id.push_back(static_cast<char>(c));
  }
  return id;
}

std::string case_id(std::string_view user_message, const protocol::ThreadId& thread_id,
                    std::uint64_t response_index) {
  return case_slug(user_message) + "_" + short_thread_id(thread_id) + "_" +
         std::to_string(response_index);
}

std::string escape_regex(std::string_view text) {
  static constexpr std::string_view kMeta = "\\.+*?()|[]{}^$";
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (kMeta.find(c) != std::string_view::npos) escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

}  // namespace tavolen::core::eval_capture
