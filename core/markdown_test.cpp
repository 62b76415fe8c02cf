/*
 * Runs one table of documents through the splitter and compares both the frontmatter and the body.
 * The rows cover absent, empty and unclosed frontmatter, byte-order marks, and closing markers in
 * unusual places.
 */
#include "core/markdown.h"

#include <gtest/gtest.h>

namespace tavolen::core::markdown {
namespace {

// One row: the input and both expected halves. `nullopt` means no frontmatter, while an empty
// string means one that is present but empty.
struct SplitCase {
  const char* name;
  std::string_view text;
  std::optional<std::string> frontmatter;
  std::string body;
};

class SplitFrontmatterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitFrontmatterTest, CutsAsExpected) {
  const SplitCase& c = GetParam();
  const FrontmatterSplit split = split_frontmatter(c.text);
  EXPECT_EQ(split.frontmatter, c.frontmatter);
  EXPECT_EQ(split.body, c.body);
}

using namespace std::string_view_literals;

// In "---\n---\nbody\n" the opening line uses up the only line end before the second fence, so no
// "\n---" is left and the whole text is body. With a blank line between the fences it is found,
// and the frontmatter is "". The row names become test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Documents, SplitFrontmatterTest,
    ::testing::Values(
        SplitCase{"yaml_then_heading", "---\ntitle: A\n---\n\n# Head\n", "title: A", "# Head\n"},
        SplitCase{"closing_line_right_after_opening", "---\n---\nbody\n", std::nullopt,
                  "---\n---\nbody\n"},
        SplitCase{"empty_frontmatter", "---\n\n---\nbody\n", "", "body\n"},
        SplitCase{"crlf_opening_is_not_recognised", "---\r\na: 1\r\n---\r\n", std::nullopt,
                  "---\r\na: 1\r\n---\r\n"},
        SplitCase{"bom_without_frontmatter", "\xEF\xBB\xBFplain text", std::nullopt, "plain text"},
        SplitCase{"bom_before_frontmatter", "\xEF\xBB\xBF---\na: 1\n---\nb", "a: 1", "b"},
        SplitCase{"four_dash_closing_line", "---\na: 1\n----\nrest", "a: 1", "-\nrest"},
        SplitCase{"closing_marker_ends_document", "---\na: 1\n---", "a: 1", ""},
        SplitCase{"short_text_is_body", "---", std::nullopt, "---"},
        SplitCase{"short_after_bom", "\xEF\xBB\xBF---", std::nullopt, "---"},
        SplitCase{"no_closing_marker", "---\na: 1\n", std::nullopt, "---\na: 1\n"},
        SplitCase{"leading_blank_line_is_no_opening", "\n---\na: 1\n---\n", std::nullopt,
                  "\n---\na: 1\n---\n"},
        SplitCase{"text_after_fence_stays", "---\na: 1\n--- trailing\nx", "a: 1", "trailing\nx"},
        SplitCase{"unicode_white_space_before_body",
                  "---\na: 1\n---\n\xE2\x80\x83\xC2\xA0\t\r\nBody  ", "a: 1", "Body  "},
        SplitCase{"first_marker_counts_even_inside_value", "---\na: |\n  x\n---y\n---\nz",
                  "a: |\n  x", "y\n---\nz"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavolen::core::markdown
