/*
 * Runs the same hunks through LineEditor and through a plain search-and-splice over a vector of
 * strings, and requires the same final text or the same failure from both. The edited() helper
 * builds a text, splits it, applies the hunks in index order and compares join() with chunks().
 * The table test and the random test go through it, while the others drive the editor directly to
 * look at line counts and at where the views point. Because the editor keeps views, text, line
 * list and hunks must stay alive until its last use.
 */
#include "apply-patch/line_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "apply-patch/line_split.h"

namespace tavolen::apply_patch {
namespace {

// The rule written as plainly as possible: search the whole current list
// from its first line for each hunk, then splice.
std::optional<std::vector<std::string>> reference_apply(std::vector<std::string> lines,
                                                        const std::vector<Hunk>& hunks) {
  for (const Hunk& hunk : hunks) {
    // std::search finds an empty pattern at the very start, so without this branch a hunk with no
    // old lines would insert at the front instead of appending.
    if (hunk.old_lines.empty()) {
      lines.insert(lines.end(), hunk.new_lines.begin(), hunk.new_lines.end());
      continue;
    }
    const auto found =
        std::search(lines.begin(), lines.end(), hunk.old_lines.begin(), hunk.old_lines.end());
    if (found == lines.end()) return std::nullopt;
    // erase() invalidates `found` and returns the position after the removed run, which is where
    // the new lines belong. With a, b, a, c and old lines a, c, the match is at index 2, `at`
    // becomes the end, and inserting z gives a, b, z.
    const auto at = lines.erase(found, found + static_cast<std::ptrdiff_t>(hunk.old_lines.size()));
    lines.insert(at, hunk.new_lines.begin(), hunk.new_lines.end());
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  // The break goes in front of every line but the first, so neither an empty list nor a single
  // empty line produces one.
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

std::string concatenated(const std::vector<std::string_view>& chunks) {
  std::string text;
  for (const std::string_view chunk : chunks) text += chunk;
  return text;
}

// Applies the hunks with the editor to the file's lines, each ended by
// `line_break`; none when one of them is not found. Both ways of taking the
// text out must agree.
std::optional<std::string> edited(const std::vector<std::string>& file,
                                  const std::vector<Hunk>& hunks,
                                  std::string_view line_break = "\n") {
  std::string text;
  // The last line is terminated too, so a trailing empty line survives the split: {"a", ""}
  // becomes "a\n\n" and splits back into two lines.
  for (const std::string& line : file) text += line + std::string(line_break);
  const std::vector<std::string_view> lines = split_lines(text);
  LineEditor editor(lines, hunks);
  // The last line's own break does not count, so a "\r\n" file with fewer than two lines still
  // reports plain breaks.
  EXPECT_EQ(editor.plain_line_breaks(), line_break == "\n" || file.size() < 2);
  // Order matters, as each hunk is searched for in the list its predecessors left. The first miss
  // ends the run, just as in reference_apply.
  for (std::size_t i = 0; i < hunks.size(); ++i)
    if (!editor.apply(i)) return std::nullopt;
  std::string result = editor.join(false);
  EXPECT_EQ(concatenated(editor.chunks(false)), result);
  EXPECT_EQ(concatenated(editor.chunks(true)), editor.join(true));
  EXPECT_EQ(editor.join(true), result + "\n");
  return result;
}

TEST(LineEditorTest, FixedCases) {
  struct Case {
    std::string name;
    std::vector<std::string> file;
    std::vector<Hunk> hunks;
    std::optional<std::string> result;  // none: a hunk is not found
  };
  const std::vector<Case> cases = {
      {"replace the first line", {"a", "b"}, {Hunk{{"a"}, {"A"}}}, "A\nb"},
      {"first of two occurrences", {"x", "a", "x"}, {Hunk{{"x"}, {"y"}}}, "y\na\nx"},
      {"run that starts at a later occurrence",
       {"a", "b", "a", "c"},
       {Hunk{{"a", "c"}, {"z"}}},
       "a\nb\nz"},
      {"append to an empty file", {}, {Hunk{{}, {"p", "q"}}}, "p\nq"},
      {"old lines in an empty file", {}, {Hunk{{"a"}, {"b"}}}, std::nullopt},
      {"more old lines than the file has", {"a"}, {Hunk{{"a", "a"}, {}}}, std::nullopt},
      {"no match is exact bytes only", {"a ", "b"}, {Hunk{{"a"}, {"x"}}}, std::nullopt},
      {"delete every line", {"a", "b"}, {Hunk{{"a", "b"}, {}}}, ""},
      {"second hunk sees the first one's text",
       {"ctx", "tail"},
       {Hunk{{"ctx"}, {"new", "ctx"}}, Hunk{{"new"}, {"newer"}}},
       "newer\nctx\ntail"},
      {"same context twice matches the inserted copy first",
       {"a", "ctx", "b"},
       {Hunk{{"a"}, {"ctx", "a"}}, Hunk{{"ctx"}, {"X"}}},
       "X\na\nctx\nb"},
      {"a run across inserted and original lines",
       {"1", "2", "3"},
       {Hunk{{"2"}, {"two"}}, Hunk{{"1", "two", "3"}, {"all"}}},
       "all"},
      {"a removed line is not found again",
       {"a", "b"},
       {Hunk{{"a"}, {}}, Hunk{{"a"}, {}}},
       std::nullopt},
      {"appends land after the last line",
       {"a"},
       {Hunk{{}, {"b"}}, Hunk{{"a"}, {"A"}}, Hunk{{}, {"c"}}},
       "A\nb\nc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(edited(c.file, c.hunks), c.result);
    const auto expected = reference_apply(c.file, c.hunks);
    // Checks the table rather than the editor: a failure here alone means the handwritten result
    // and the plain rule differ.
    EXPECT_EQ(c.result, expected ? std::optional(joined(*expected)) : std::nullopt)
        << "the case disagrees with the plain rule";
  }
}

// The first hunk swaps one line for three, 3 - 1 + 3 = 5, leaving a, 1, 2, 3, c. The second then
// has to match across a file line and an inserted one, and removes both.
TEST(LineEditorTest, LineCountFollowsTheEdits) {
  const std::vector<std::string_view> file = split_lines("a\nb\nc\n");
  const std::vector<Hunk> hunks = {Hunk{{"b"}, {"1", "2", "3"}}, Hunk{{"a", "1"}, {}}};
  LineEditor editor(file, hunks);
  ASSERT_TRUE(editor.apply(0));
  EXPECT_EQ(editor.line_count(), 5u);
  ASSERT_TRUE(editor.apply(1));
  EXPECT_EQ(editor.line_count(), 3u);
  EXPECT_EQ(editor.join(false), "2\n3\nc");
  EXPECT_EQ(editor.join(true), "2\n3\nc\n");
}

TEST(LineEditorTest, UntouchedStretchesOfPlainTextAreWrittenFromTheTextItself) {
  const std::string text = "a\nb\nc\nd";
  const std::vector<Hunk> hunks = {Hunk{{"b"}, {"B"}}};
  const std::vector<std::string_view> lines = split_lines(text);
  LineEditor editor(lines, hunks);
  ASSERT_TRUE(editor.apply(0));
  const std::vector<std::string_view> chunks = editor.chunks(false);
  EXPECT_EQ(chunks, (std::vector<std::string_view>{"a", "\n", "B", "\n", "c\nd"}));
  ASSERT_EQ(chunks.size(), 5u);
  // Comparing views compares only their characters, so the address is checked as well: "c" sits at
  // offset 4 of the text, and a copy would fail here.
  EXPECT_EQ(chunks[4].data(), text.data() + 4);

  // With "\r\n" breaks every line is its own chunk, the breaks made plain.
  const std::string crlf = "a\r\nb\r\nc\r\n";
  const std::vector<std::string_view> crlf_lines = split_lines(crlf);
  LineEditor crlf_editor(crlf_lines, hunks);
  ASSERT_TRUE(crlf_editor.apply(0));
  EXPECT_EQ(crlf_editor.chunks(true),
            (std::vector<std::string_view>{"a", "\n", "B", "\n", "c", "\n"}));
}

// Few distinct lines, so that runs repeat, overlap and land in inserted text;
// of several lengths, so that a hunk is looked for by lines at every offset.
TEST(LineEditorTest, AgreesWithThePlainRuleOnRandomEdits) {
  // The seed is fixed and the picks use the raw generator with % instead of a library
  // distribution, so a reported round can be reproduced by running the test again.
  std::mt19937 random(20261213);
  const std::string vocabulary[] = {"a", "bb", "ccc", "b", "", "dd"};
  const auto pick_line = [&] { return vocabulary[random() % std::size(vocabulary)]; };
  const auto pick_lines = [&](std::size_t most) {
    // The size runs from 0 to `most` inclusive, so appending hunks (no old lines) and deleting
    // hunks (no new lines) both turn up.
    std::vector<std::string> lines(random() % (most + 1));
    for (auto& line : lines) line = pick_line();
    return lines;
  };
  int applied = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> file = pick_lines(30);
    std::vector<Hunk> hunks(1 + random() % 6);
    for (Hunk& hunk : hunks) {
      // Old lines mostly copied from the file, so that most hunks match.
      if (!file.empty() && random() % 4 != 0) {
        const std::size_t from = random() % file.size();
        // One to four lines, capped by what is left: from 28 in a file of 30 leaves 2, so the
        // count is 1 or 2. Since `from` is below the size, the divisor is at least 1.
        const std::size_t count = 1 + random() % std::min<std::size_t>(4, file.size() - from);
        hunk.old_lines.assign(file.begin() + static_cast<std::ptrdiff_t>(from),
                              file.begin() + static_cast<std::ptrdiff_t>(from + count));
      } else {
        hunk.old_lines = pick_lines(3);
      }
      hunk.new_lines = pick_lines(4);
    }
    const auto expected = reference_apply(file, hunks);
    // The expected text is the same for both breaks, because the split drops the "\r" and join()
    // writes "\n".
    const auto result = edited(file, hunks, round % 3 == 0 ? "\r\n" : "\n");
    ASSERT_EQ(result, expected ? std::optional(joined(*expected)) : std::nullopt)
        << "round " << round;
    if (result) ++applied;
  }
  // The comparison means little unless both outcomes were common.
  EXPECT_GT(applied, 300);
  EXPECT_LT(applied, 2700);
}

}  // namespace
}  // namespace tavolen::apply_patch
