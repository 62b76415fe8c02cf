/*
 * Checks the splitting functions on short texts, with non-ASCII characters written as UTF-8 bytes.
 * Most expectations compare whole lists of pieces, so a stray empty piece or a wrong order fails
 * them. Two cases also compare data pointers, which shows that the pieces are views into the input
 * and not copies. The clause rules get a table of their own.
 */
#include "core/lists/text_pieces.h"

#include <gtest/gtest.h>

namespace tavolen::core::lists {
namespace {

using Pieces = std::vector<std::string_view>;
using Words = std::vector<std::string>;

TEST(TextPiecesTest, SplitPiecesAreRunsWithoutWhiteSpace) {
  EXPECT_EQ(collect_split_pieces(" one  two\n"), (Pieces{"one", "two"}));
  EXPECT_EQ(collect_split_pieces("   \t"), Pieces{});
  // A no-break space (U+00A0) and an ideographic space (U+3000) separate too.
  EXPECT_EQ(collect_split_pieces("a\xC2\xA0"
                                 "b\xE3\x80\x80"
                                 "c"),
            (Pieces{"a", "b", "c"}));
  const std::string text = "keep views";
  // "keep " is 5 bytes long, so the second piece must start at byte 5 of the same buffer.
  EXPECT_EQ(collect_split_pieces(text)[1].data(), text.data() + 5);
}

TEST(TextPiecesTest, NonEmptyPiecesDropEmptyParts) {
  // The cut gives "", "a", "", "b" and ""; only the two with text remain.
  EXPECT_EQ(collect_nonempty_pieces("-a--b-", '-'), (Pieces{"a", "b"}));
  EXPECT_EQ(collect_nonempty_pieces("", '-'), Pieces{});
}

TEST(TextPiecesTest, AlnumWordsStopAtEveryOtherCharacter) {
  // The two bytes of U+00E9 both separate, and the empty gap between them yields no word.
  EXPECT_EQ(collect_alnum_words("send e-mail to caf\xC3\xA9s, 2x"),
            (Pieces{"send", "e", "mail", "to", "caf", "s", "2x"}));
}

TEST(TextPiecesTest, SemicolonClausesAreTrimmedAndLoseTheirEndingDots) {
  EXPECT_EQ(collect_semicolon_clauses("first clause;   ; second one.. "),
            (Pieces{"first clause", "second one"}));
  // "a ." keeps the blank that the full stop leaves behind, ".." is stripped to nothing, and the
  // part after the last ";" is empty.
  EXPECT_EQ(collect_semicolon_clauses("a .;..;"), (Pieces{"a "}));
}

TEST(TextPiecesTest, GoalClausesFollowTheClauseRules) {
  // One row of the table: `what` names the rule and is printed when the row fails.
  struct Case {
    const char* what;
    std::string_view text;
    Pieces clauses;
  };
  const Case cases[] = {
      {"no separator: the whole text", "  Draft the brief. ", {"Draft the brief"}},
      {"no separator, nothing left", " .. ", {}},
      {"empty text", "", {}},
      {"separators at the ends and in a row", ";a;;b;", {"a", "b"}},
      {"a piece of white space and full stops", "a; ...\t;b", {"a", "b"}},
      {"full stops inside stay, all at the end go",
       "ship v1.2.3; wait...",
       {"ship v1.2.3", "wait"}},
      {"only the last of '. .' goes", "done. .;x", {"done. ", "x"}},
      {"look-alikes of a full stop stay",
       "more\xE2\x80\xA6;\xE5\xAE\x8C\xE3\x80\x82",
       {"more\xE2\x80\xA6", "\xE5\xAE\x8C\xE3\x80\x82"}},
      {"inner white space and line breaks stay",
       " one\n two\t three ;x",
       {"one\n two\t three", "x"}},
      {"Unicode white space is trimmed",
       "\xE3\x80\x80"
       "first\xC2\xA0;\xE2\x80\xA8second\xC2\x85",
       {"first", "second"}},
      {"trimmed before the full stops, not after", "a . ;b", {"a ", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(collect_semicolon_clauses(c.text), c.clauses);
  }
  // Clauses are views into the caller's text.
  const std::string text = "alpha; beta";
  // The part after ";" starts at byte 6 with a blank; trimming moves the view on to byte 7.
  EXPECT_EQ(collect_semicolon_clauses(text)[1].data(), text.data() + 7);
}

TEST(TextPiecesTest, TitleCasedWordsKeepEmptyPartsAndMarkTheFirst) {
  // Puts the flag into the result, so that one comparison shows both the part and the flag it was
  // called with.
  const auto tag = [](std::string_view part, bool first) {
    return (first ? "F:" : "w:") + std::string(part);
  };
  // The two blanks enclose an empty part, which is passed on as well and comes back as "w:".
  EXPECT_EQ(collect_title_cased_words("a  b", tag), (Words{"F:a", "w:", "w:b"}));
  EXPECT_EQ(collect_title_cased_hyphen_parts("x--y", true, tag), (Words{"F:x", "w:", "w:y"}));
  // With the caller's flag false, the first part is treated like the later ones.
  EXPECT_EQ(collect_title_cased_hyphen_parts("x-y", false, tag), (Words{"w:x", "w:y"}));
}

TEST(TextPiecesTest, NameWordsUpperCaseTheirFirstCharacter) {
  EXPECT_EQ(collect_name_words("quarterly_report--draft-v2"),
            (Words{"Quarterly", "Report", "Draft", "V2"}));
  // The first character is two bytes long and changes as a unit; the capitals inside "mIXed" are
  // kept, not lowered.
  EXPECT_EQ(collect_name_words("\xC3\xA9t\xC3\xA9_mIXed"), (Words{"\xC3\x89t\xC3\xA9", "MIXed"}));
  EXPECT_EQ(collect_name_words("\xC3\x9F"
                               "x"),
            (Words{"SSx"}));
  EXPECT_EQ(collect_name_words("__"), Words{});
}

}  // namespace
}  // namespace tavolen::core::lists
