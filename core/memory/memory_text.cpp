/*
 * Cuts free text into words for full-text queries and for embeddings. Both go through the same
 * splitter, so they agree on where a word ends, but only the query path lower-cases and quotes.
 */
#include "core/memory/memory_text.h"

#include <algorithm>

#include "runtime/unicode_words.h"

namespace tavolen::core::memory {

std::vector<std::string> collect_fts_terms(std::string_view text) {
  auto terms = runtime::split_words(text);
  for (auto& term : terms) {
    term.insert(0, 1, '"');
    term.push_back('"');
  }
  return terms;
}

std::optional<std::string> build_fts_query(std::string_view text) {
  const auto terms = collect_fts_terms(runtime::to_lower_unicode(text));
  if (terms.empty()) return std::nullopt;
  std::string query;
  // Repeated words are kept and count toward the limit: "to be or not to be" uses six terms.
  const std::size_t used = std::min(terms.size(), kMaxFtsQueryTerms);
  for (std::size_t i = 0; i < used; ++i) {
    if (!query.empty()) query += " OR ";
    query += terms[i];
  }
  return query;
}

std::vector<std::string> collect_embedding_tokens(std::string_view text) {
  return runtime::split_words(text);
}

std::vector<std::string> collect_present_parts(const std::optional<std::string>& subject,
                                               const std::optional<std::string>& predicate,
                                               const std::optional<std::string>& object) {
  std::vector<std::string> parts;
  // Pointers spare a copy of each optional. The first star tests for presence, the second reaches
  // the text.
  for (const auto* part : {&subject, &predicate, &object}) {
    if (*part) parts.push_back(**part);
  }
  return parts;
}

}  // namespace tavolen::core::memory
