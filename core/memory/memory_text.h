#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavolen::core::memory {

// The words of the text, each wrapped in double quotes: since a quote is
// never part of a word, each term is one quoted phrase to the full-text
// engine and no term can be read as its syntax.
std::vector<std::string> collect_fts_terms(std::string_view text);

// A full-text query uses at most this many terms: a message of 80,000 words
// would otherwise make every search of it cost more than the text.
inline constexpr std::size_t kMaxFtsQueryTerms = 64;

// The full-text query for free text: its lower-cased words, each quoted, the
// first kMaxFtsQueryTerms of them, joined with " OR "; nothing when the text
// has no word.
std::optional<std::string> build_fts_query(std::string_view text);

// The words of the text, unchanged.
std::vector<std::string> collect_embedding_tokens(std::string_view text);

// The present ones of a semantic memory's subject, predicate and object, in
// that order (a present empty text counts).
std::vector<std::string> collect_present_parts(const std::optional<std::string>& subject,
                                               const std::optional<std::string>& predicate,
                                               const std::optional<std::string>& object);

}  // namespace tavolen::core::memory
