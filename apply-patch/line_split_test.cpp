/*
 * Compares the lines split_lines finds in short texts with a handwritten table that covers empty
 * texts, missing final terminators and stray carriage returns.
 */
#include "apply-patch/line_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavolen::apply_patch {
namespace {

std::vector<std::string> lines_of(std::string_view text) {
  const auto views = split_lines(text);
  return {views.begin(), views.end()};
}

TEST(LineSplitTest, SplitsAfterEachNewlineAndDropsTheCarriageReturnBeforeIt) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Only the "\r" touching the "\n" is dropped, so "a\r\r\n" keeps one. The text with a zero byte
  // needs an explicit length, or the string would end at that byte.
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\rb\n", {"a\rb"}},
      {"a\r", {"a\r"}},
      {"a\r\r\n", {"a\r"}},
      {"\r", {"\r"}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.text), c.lines) << "text: " << c.text;
}

}  // namespace
}  // namespace tavolen::apply_patch
