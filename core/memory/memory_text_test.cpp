/*
 * Checks the query text and word lists built from free text, mostly as exact strings, so a change
 * in splitting, quoting, case or order shows up here.
 */
#include "core/memory/memory_text.h"

#include <gtest/gtest.h>

namespace tavolen::core::memory {
namespace {

using Texts = std::vector<std::string>;

// The cases show operators turned into ordinary quoted words, repeats kept, accented letters
// lower-cased, and no query at all for text without a word.
TEST(BuildFtsQuery, QuotesEveryLowerCasedWord) {
  const struct {
    std::string text;
    std::optional<std::string> query;
  } cases[] = {
      {"What's up?", R"("what" OR "s" OR "up")"},
      {R"(what's up? OR "x)", R"("what" OR "s" OR "up" OR "or" OR "x")"},
      {"NOT near(a b) * ^c", R"("not" OR "near" OR "a" OR "b" OR "c")"},
      {"to be or not to be", R"("to" OR "be" OR "or" OR "not" OR "to" OR "be")"},
      {"Naïve CAFÉ", R"("naïve" OR "café")"},
      {"...", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(build_fts_query(c.text), c.query) << c.text;
}

TEST(BuildFtsQuery, ALongTextUsesItsFirstWordsOnly) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "w" + std::to_string(i) + " ";
  const auto query = build_fts_query(text);
  if (!query) FAIL() << "a long text makes a query";
  // The count starts at one because n terms have n - 1 separators between them.
  std::size_t terms = 1;
  for (std::size_t at = query->find(" OR "); at != std::string::npos;
       at = query->find(" OR ", at + 1)) {
    ++terms;
  }
  EXPECT_EQ(terms, kMaxFtsQueryTerms);
  EXPECT_TRUE(query->starts_with(R"("w0" OR "w1" OR )")) << query->substr(0, 40);
  // Numbering starts at w0, so with a limit of 64 the last term kept is w63.
  EXPECT_TRUE(query->ends_with("\"w" + std::to_string(kMaxFtsQueryTerms - 1) + "\""));
}

TEST(MemoryText, TermsTokensAndParts) {
  EXPECT_EQ(collect_fts_terms("Budget Q3"), (Texts{"\"Budget\"", "\"Q3\""}));
  // The underscore separates words, and case is kept, since lower-casing belongs to
  // build_fts_query.
  EXPECT_EQ(collect_embedding_tokens("Budget Q3, plan_final!"),
            (Texts{"Budget", "Q3", "plan", "final"}));
  EXPECT_EQ(collect_present_parts("alice", std::nullopt, "tea"), (Texts{"alice", "tea"}));
  EXPECT_EQ(collect_present_parts(std::nullopt, "", std::nullopt), (Texts{""}));
  EXPECT_TRUE(collect_present_parts(std::nullopt, std::nullopt, std::nullopt).empty());
}

}  // namespace
}  // namespace tavolen::core::memory
