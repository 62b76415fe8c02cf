#include "app/terminals/scrollback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavolen::app::terminals {
namespace {

struct CleanCase {
  std::vector<std::string> chunks;  // appended one after the other
  std::string text;
};

TEST(ScrollbackTest, OutputIsCleanedChunkByChunk) {
  const CleanCase cases[] = {
      {{"a\r\nb\x1b[31mc\x1b[0m\x07"}, "a\nbc"},
      {{"\tx\n"}, "\tx\n"},
      {{"\x1b]0;title\x07"}, ""},
      {{"\x1b]0;title\x1b\\after"}, "after"},
      {{"\x1b]0;cut short"}, ""},
      {{"\x1b[1;2"}, ""},
      {{"\x1b(Bx"}, "Bx"},  // only ESC and the one character after it go
      {{"x\x1b"}, "x"},
      {{"\x1b\xc3\xa9z"}, "z"},  // ESC and the whole character after it
      {{"\x01\x02\x08y"}, "y"},
      {{"\x7f\xc2\x80\xc2\x9f"}, "\x7f\xc2\x80\xc2\x9f"},
      // A sequence split across reads leaves its second part.
      {{"a\x1b[3", "1mb"}, "a1mb"},
      // A character split across reads becomes replacement characters.
      {{"\xe2\x82", "\xac!"}, "\xef\xbf\xbd\xef\xbf\xbd!"},
      {{"\xff"}, "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.chunks));
    Scrollback scrollback;
    for (const auto& chunk : c.chunks) scrollback.append(chunk);
    EXPECT_EQ(scrollback.text(), c.text);
  }
}

// Long text is scanned eight bytes at a time: a control, a sequence or a
// multi-byte character at any offset of a word is still seen.
TEST(ScrollbackTest, LongTextIsCleanedWhereverItsControlsFall) {
  for (std::size_t offset = 0; offset < 17; ++offset) {
    SCOPED_TRACE(offset);
    const std::string lead(offset, 'x');
    std::string text = lead;
    text += "\x01" + std::string(20, 'y') + "\r\n\x1b[31m" + std::string(9, 'z');
    text += "\xc3\xa9\x1b]0;t\x07\tq\x7f";
    text += lead;
    text += "\x1f";
    std::string cleaned = lead;
    cleaned += std::string(20, 'y') + "\n" + std::string(9, 'z') + "\xc3\xa9\tq\x7f";
    cleaned += lead;
    EXPECT_EQ(clean_terminal_output(text), cleaned);
  }
}

TEST(ScrollbackTest, KeepsTheNewestBytesCutAtACharacterBoundary) {
  Scrollback ascii;
  ascii.append(std::string(kScrollbackLimit, 'a'));
  ascii.append("bcd");
  const std::string kept = ascii.text();
  ASSERT_EQ(kept.size(), kScrollbackLimit);
  EXPECT_EQ(kept.substr(kept.size() - 4), "abcd");

  // 40,001 two-byte characters: the cut at byte 2 of 80,002 falls on a
  // boundary; one more byte moves it inside a character, so it moves on.
  Scrollback wide;
  std::string text;
  for (int i = 0; i < 40'001; ++i) text += "\xc3\xa9";
  wide.append(text);
  EXPECT_EQ(wide.text().size(), kScrollbackLimit);
  wide.append("x");
  const std::string after = wide.text();
  EXPECT_EQ(after.size(), kScrollbackLimit - 1);
  EXPECT_EQ(after.substr(0, 2), "\xc3\xa9");
  EXPECT_EQ(after.back(), 'x');
}

// After every append the text is the newest bytes within the limit, as if
// each append had cut the buffer, however much output came before.
TEST(ScrollbackTest, EveryReadShowsTheNewestBytesAfterLongOutput) {
  constexpr std::size_t kLimit = 10;
  Scrollback scrollback(kLimit);
  std::string everything;
  const std::vector<std::string> chunks = {
      "ab",        "\xe2\x82\xac", "cde\xe2\x82\xac\xe2\x82\xac", "\xc3\xa9", "\r\n",
      "fghijklmn", "\xe2\x82\xacz"};
  for (int round = 0; round < 40; ++round) {
    const std::string& chunk = chunks[static_cast<std::size_t>(round) % chunks.size()];
    scrollback.append(chunk);
    everything += clean_terminal_output(chunk);
    // The cut of the whole output: at most the limit, from a boundary.
    std::size_t from = everything.size() > kLimit ? everything.size() - kLimit : 0;
    while (from < everything.size() &&
           (static_cast<unsigned char>(everything[from]) & 0xc0) == 0x80) {
      ++from;
    }
    ASSERT_EQ(scrollback.text(), everything.substr(from)) << "after append " << round;
  }
}

}  // namespace
}  // namespace tavolen::app::terminals
