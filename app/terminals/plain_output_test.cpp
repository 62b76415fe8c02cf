/*
 * Pins down the run searches and the backward search for the last lines, each with a table of
 * small inputs. Expected positions are byte offsets, with `end` one past the last byte of the run.
 * A search that finds no run expects an empty range at the input's size, while the last-lines
 * search expects npos.
 */
#include "app/terminals/plain_output.h"

#include <gtest/gtest.h>

#include <string>

namespace tavolen::app::terminals {
namespace {

TEST(PlainOutputTest, FindsTheFirstLongEnoughRun) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t from;
    std::size_t shortest;
    std::size_t begin;
    std::size_t end;
  };
  // The row with DEL passes its length, 7, because its text holds a NUL at which the conversion
  // from a literal would stop. Its runs are single bytes, all shorter than 2, hence the empty
  // range at 7.
  const Case cases[] = {
      {"all plain", "ab\tc\b\r\n", 0, 1, 0, 7},
      {"ESC ends a run",
       "abc\x1b"
       "defg",
       0, 4, 4, 8},
      {"a shorter run before is passed over",
       "ab\x07"
       "cdef",
       0, 3, 3, 7},
      {"from inside a run", "abcdef", 2, 2, 2, 6},
      {"none long enough",
       "ab\x1b"
       "cd",
       0, 3, 5, 5},
      {"multi-byte text is not plain",
       "a\xc3\xa9"
       "bc",
       0, 2, 3, 5},
      {"DEL and the other controls are not plain",
       std::string("a\x7f"
                   "b\x0b"
                   "c\0d",
                   7),
       0, 2, 7, 7},
      {"empty", "", 0, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteRange run = find_plain_run(c.bytes, c.from, c.shortest);
    EXPECT_EQ(run.begin, c.begin);
    EXPECT_EQ(run.end, c.end);
  }
}

TEST(PlainOutputTest, PrintableRunsStopAtEveryControl) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t shortest;
    std::size_t begin;
    std::size_t end;
  };
  const Case cases[] = {
      {"text", "abc def", 3, 0, 7},
      {"a line end splits it", "ab\r\ncdef", 3, 4, 8},
      {"a tab splits it", "abc\tde", 3, 0, 3},
      {"none", "a\rb\nc", 2, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteRange run = find_printable_run(c.bytes, 0, c.shortest);
    EXPECT_EQ(run.begin, c.begin);
    EXPECT_EQ(run.end, c.end);
  }
}

TEST(PlainOutputTest, FindsWhereTheLastLinesStart) {
  constexpr auto kNone = std::string_view::npos;
  struct Case {
    const char* name;
    std::string run;
    std::size_t from;
    std::size_t lines;
    std::size_t start;
  };
  // In "ab\r\nc\r\nd\r\n\r\n\r\n" positions 10 and 7 already have two line feeds after them but
  // only zero and one printed bytes, so the walk goes back to 4. In the bare line feed row,
  // position 5 lacks the carriage return, yet its line feed still counts.
  const Case cases[] = {
      {"two lines of four", "a\r\nb\r\nc\r\nd\r\n", 0, 2, 6},
      {"text after the last line feed", "a\r\nb\r\nc\r\nd", 0, 2, 3},
      {"a bare line feed is no start", "a\r\nb\nc\r\nd\r\ne", 0, 2, 3},
      {"never at or before from", "a\r\nb\r\nc\r\n", 3, 2, kNone},
      {"too few lines", "a\r\nb\r\n", 0, 2, kNone},
      {"two printed bytes must follow", "ab\r\nc\r\nd\r\n\r\n\r\n", 0, 2, 4},
      {"one printed byte after is not enough", "a\r\nb\r\n\r\n\r\n", 0, 2, kNone},
      {"tabs and backspaces are not printed", "a\r\n\t\b\r\n\t\r\n", 0, 1, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(start_of_last_lines(c.run, c.from, c.lines), c.start);
  }
}

}  // namespace
}  // namespace tavolen::app::terminals
