/*
 * Feeds byte strings to ScreenModel and checks what render() and cursor() give afterwards. The
 * table tests build a new model for each case and compare it with text and a cursor written out by
 * hand; a few others keep one model through several resizes or screen switches, so the order of
 * their calls matters. The last two tests write down no expected screen:
 * compare_with_every_byte_fed runs the same steps through a model that may skip scrolled output
 * and one that feeds every byte, and the two must agree. A closing probe then brings out state
 * that the visible screen alone would not show.
 */
#include "app/terminals/screen_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavolen::app::terminals {
namespace {

// One row of the table tests: a screen size, the output, and the text and cursor expected once all
// of it is fed. feeds is a list because each string goes in by its own feed() call, so a case can
// cut a sequence, a character or a wrap exactly where one call ends.
struct ScreenCase {
  const char* name;
  int rows;
  int cols;
  std::vector<std::string> feeds;
  std::string text;
  ScreenCursor cursor;
};

// `count` combining acute accents (U+0301).
std::string marks(int count) {
  // Each mark is two bytes in UTF-8, so marks(9) is 18 bytes long but adds nine characters to one
  // cell and no columns to the row.
  std::string text;
  for (int i = 0; i < count; ++i) text += "\xcc\x81";
  return text;
}

// Covers the text rules of render() together with the cursor, since a glyph that fills the last
// column leaves the cursor on that column, not past it.
TEST(ScreenModelTest, RendersTheVisibleGridAsText) {
  // Cursor values count from 0 while the sequences count from 1: in "a\x1b[5Gb" the b lands in
  // column 4, which leaves three blanks and the cursor at column 5. In the 2 by 3 case
  // "abcdefghij" fills rows abc, def, ghi and j; two scroll away, and the wrap mark of ghi travels
  // with its row, so the text is "ghij" without a line feed. At size 0, raised to 1 by 1, each
  // letter wraps and scrolls the one before it away, leaving "c".
  const ScreenCase cases[] = {
      {"plain text", 3, 10, {"abc"}, "abc", {0, 3}},
      {"a line longer than the width is joined", 3, 5, {"abcdefgh"}, "abcdefgh", {1, 3}},
      {"a line of exactly the width then CR LF", 3, 5, {"abcde\r\nfg"}, "abcde\nfg", {1, 2}},
      {"a wrap split across feeds", 3, 5, {"abcde", "fg"}, "abcdefg", {1, 2}},
      {"wrapping rows that scroll keep their mark", 2, 3, {"abcdefghij"}, "ghij", {1, 1}},
      {"a wide character that does not fit wraps",
       2,
       3,
       {"ab\xe6\xbc\xa2"},
       "ab\xe6\xbc\xa2",
       {1, 2}},
      {"blanks only before a later character", 1, 10, {"a\x1b[5Gb"}, "a   b", {0, 5}},
      {"printed spaces count", 2, 10, {"a  \r\nb"}, "a  \nb", {1, 1}},
      {"a wide character once", 1, 10, {"\xe6\xbc\xa2x"}, "\xe6\xbc\xa2x", {0, 3}},
      {"a glyph over half a wide character erases the other half",
       1,
       10,
       {"\xe6\xbc\xa2\xe6\xbc\xa2x\x1b[1Ga\x1b[4Gb"},
       "a  bx",
       {0, 4}},
      {"combining marks stay with their character", 1, 10, {"e\xcc\x81!"}, "e\xcc\x81!", {0, 2}},
      {"more than five marks stay", 1, 10, {"e" + marks(9) + "!"}, "e" + marks(9) + "!", {0, 2}},
      {"marks in a later read join the character",
       1,
       10,
       {"e" + marks(4), marks(4), "!"},
       "e" + marks(8) + "!",
       {0, 2}},
      {"a cell keeps at most 31 marks",
       1,
       10,
       {"e" + marks(200) + "!"},
       "e" + marks(31) + "!",
       {0, 2}},
      {"a repeat repeats every mark",
       1,
       10,
       {"e" + marks(7) + "\x1b[2b"},
       "e" + marks(7) + "e" + marks(7) + "e" + marks(7),
       {0, 3}},
      {"empty rows at the bottom leave nothing", 5, 5, {"a\r\n\r\n"}, "a", {2, 0}},
      {"an empty row in the middle stays", 5, 5, {"a\r\n\r\nb"}, "a\n\nb", {2, 1}},
      {"a sequence split across feeds", 1, 10, {"\x1b[3", "1mX\x1b[0m"}, "X", {0, 1}},
      {"a character split across feeds", 1, 10, {"\xe2\x82", "\xac"}, "\xe2\x82\xac", {0, 1}},
      {"an erased wrapped row no longer joins",
       3,
       5,
       {"abcdefg", "\x1b[1;1H\x1b[2K"},
       "\nfg",
       {0, 0}},
      {"the cursor moved away ends a wrap", 3, 5, {"abcde\x1b[2;1Hx"}, "abcde\nx", {1, 1}},
      {"insert shifts within a row", 1, 6, {"abc\x1b[1G\x1b[2@"}, "  abc", {0, 0}},
      {"a scroll region scrolls only its rows",
       4,
       5,
       {"1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[3;1H\n"},
       "1\n3\n\n4",
       {2, 0}},
      {"a scroll region after the whole screen scrolled",
       3,
       5,
       {"1\r\n2\r\n3\r\n4\r\n5\x1b[1;2r\x1b[2;1H\n"},
       "4\n\n5",
       {1, 0}},
      {"a scroll down after the whole screen scrolled up",
       3,
       5,
       {"1\r\n2\r\n3\r\n4\x1b[2T"},
       "\n\n2",
       {2, 1}},
      {"the primary screen after the alternate one scrolled",
       2,
       10,
       {"main\x1b[?1049h\r\n1\r\n2\r\n3", "\x1b[?1049l"},
       "main",
       {0, 4}},
      {"the alternate screen while it is in use",
       3,
       10,
       {"main\x1b[?1049h\x1b[2;3Hfull"},
       "\n  full",
       {1, 6}},
      {"the primary screen after the program ends",
       3,
       10,
       {"main\x1b[?1049h\x1b[2;3Hfull", "\x1b[?1049l"},
       "main",
       {0, 4}},
      {"a size of 0 is 1", 0, 0, {"abc"}, "c", {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel screen(c.rows, c.cols);
    // The same model takes the strings in turn, so the second one meets the parser state, pending
    // wrap and cursor that the first one left.
    for (const auto& feed : c.feeds) screen.feed(feed);
    EXPECT_EQ(screen.render(), c.text);
    EXPECT_EQ(screen.cursor(), c.cursor);
  }
}

// A cell's marks past the first five are kept beside its row: they follow
// the cell when rows scroll or cells shift, and go when it is overwritten.
TEST(ScreenModelTest, MarksPastTheCellsRoomFollowTheirCell) {
  // Nine marks are four more than a cell has room for: the e and five marks fill the cell's six
  // characters, and the other four go to the row's extra_marks. Fewer than six marks would leave
  // that second store untested.
  const std::string heavy = "e" + marks(9);
  // Each expected text holds either all nine marks or none, so a case fails if the marks beside
  // the row are left behind when their cell moves, or survive when it is overwritten. For example,
  // inserting two characters at column 0 moves the e to column 2, and all nine marks must be found
  // there.
  const ScreenCase cases[] = {
      {"a scroll up carries them with their row", 3, 5, {"\r\n" + heavy + "\x1b[S"}, heavy, {1, 1}},
      {"a scroll down carries them with their row",
       3,
       5,
       {heavy + "\x1b[2T"},
       "\n\n" + heavy,
       {0, 1}},
      {"a line feed at the bottom scrolls them up", 2, 5, {heavy + "\r\nb\r\nc"}, "b\nc", {1, 1}},
      {"a scroll region moves them within it",
       4,
       5,
       {"1\r\n2\r\n" + heavy + "\x1b[2;3r\x1b[3;1H\n"},
       "1\n" + heavy,
       {2, 0}},
      {"inserted characters shift them right",
       1,
       6,
       {heavy + "!\x1b[1G\x1b[2@"},
       "  " + heavy + "!",
       {0, 0}},
      {"deleted characters shift them left",
       1,
       6,
       {"ab" + heavy + "!\x1b[1G\x1b[2P"},
       heavy + "!",
       {0, 0}},
      {"a character written over the cell drops them", 1, 6, {heavy + "!\x1b[1Gx"}, "x!", {0, 1}},
      {"an erased cell written again has none", 1, 6, {heavy + "\x1b[2K\x1b[1Ge"}, "e", {0, 1}},
      {"a wide character over the cell drops them",
       1,
       6,
       {heavy + "!\x1b[1G\xe6\xbc\xa2"},
       "\xe6\xbc\xa2",
       {0, 2}},
      {"they stay on the primary screen while the alternate one is used",
       2,
       6,
       {heavy + "\x1b[?1049h\x1b[Hx", "\x1b[?1049l"},
       heavy,
       {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel screen(c.rows, c.cols);
    for (const auto& feed : c.feeds) screen.feed(feed);
    EXPECT_EQ(screen.render(), c.text);
    EXPECT_EQ(screen.cursor(), c.cursor);
  }
}

// A glyph in the last column (or a wide one in the last two) leaves the
// cursor on it with the wrap pending. A combining mark that follows joins
// it however the output is split and whatever came between that did not
// move the cursor, and the next glyph wraps; a wide glyph that ends the row
// continues on the next one. The same for a model that feeds every byte.
TEST(ScreenModelTest, TheLastColumnKeepsItsMarksAndItsWraps) {
  // Exactly one full row on the 80-column cases: the last a sits in column 79 with its wrap still
  // pending, the state these cases start from.
  const std::string a80(80, 'a');
  const std::string wide = "\xe6\xbc\xa2";
  const std::string accent = "\xcc\x81";
  // A cursor of {0, 9} on ten columns means the wrap is still pending; a wide glyph there covers
  // columns 8 and 9 and leaves the cursor at 8. Two writes of 20 marks come to 40 but stop at 31,
  // because the limit of 32 characters counts the base character too. Where the cursor is moved
  // back to column 8 first, the z replaces the 9 there and the accent must not turn up on the a in
  // column 9.
  const ScreenCase cases[] = {
      {"a mark in the same write", 24, 80, {a80 + accent + "x"}, a80 + accent + "x", {1, 1}},
      {"a mark in the next write", 24, 80, {a80, accent + "x"}, a80 + accent + "x", {1, 1}},
      {"a mark alone keeps the wrap pending", 24, 80, {a80, accent}, a80 + accent, {0, 79}},
      {"a mark after a tab",
       3,
       10,
       {"123456789a\t" + accent + "z"},
       "123456789a" + accent + "z",
       {1, 1}},
      {"a mark after a bell",
       3,
       10,
       {"123456789a\a" + accent + "z"},
       "123456789a" + accent + "z",
       {1, 1}},
      {"a mark after a change of colour",
       3,
       10,
       {"123456789a\x1b[1m" + accent + "z"},
       "123456789a" + accent + "z",
       {1, 1}},
      {"marks in many writes keep at most 31",
       3,
       10,
       {"123456789e", marks(20), marks(20)},
       "123456789e" + marks(31),
       {0, 9}},
      {"a repeat repeats the joined mark",
       3,
       10,
       {"123456789e", accent + "\x1b[b"},
       "123456789e" + accent + "e" + accent,
       {1, 1}},
      {"a mark after a wide glyph in the last two columns",
       3,
       10,
       {"12345678" + wide, accent},
       "12345678" + wide + accent,
       {0, 8}},
      {"a mark inside a title joins nothing",
       3,
       10,
       {"123456789a", "\x1b]0;" + accent + "title\x07z"},
       "123456789az",
       {1, 1}},
      {"a mark after the cursor moved stands alone",
       3,
       10,
       {"123456789a\x1b[1;9H", accent + "z"},
       "12345678za",
       {0, 9}},
      {"a wide glyph ending the row wraps in the same write",
       3,
       10,
       {"12345678" + wide + wide},
       "12345678" + wide + wide,
       {1, 2}},
      {"a wide glyph ending the row wraps in the next write",
       3,
       10,
       {"12345678" + wide, wide},
       "12345678" + wide + wide,
       {1, 2}},
      {"a wide glyph ending the row, then a narrow one",
       3,
       10,
       {"12345678" + wide, "x"},
       "12345678" + wide + "x",
       {1, 1}},
      {"a wide glyph ending a moved-to row",
       3,
       10,
       {"\x1b[2;9H" + wide, "x"},
       "\n        " + wide + "x",
       {2, 1}},
      {"a carriage return ends the wrap of a wide glyph",
       3,
       10,
       {"12345678" + wide, "\r\nx"},
       "12345678" + wide + "\nx",
       {1, 1}},
  };
  // Both settings must give the same hand-written result, so a difference here points to the
  // handling of the last column itself and not only to the skipping.
  for (const auto scrolled : {ScrolledOutput::skipped, ScrolledOutput::fed}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) +
                   (scrolled == ScrolledOutput::fed ? ", every byte fed" : ""));
      ScreenModel screen(c.rows, c.cols, scrolled);
      for (const auto& feed : c.feeds) screen.feed(feed);
      EXPECT_EQ(screen.render(), c.text);
      EXPECT_EQ(screen.cursor(), c.cursor);
    }
  }
}

// Left and right margins set for a wider screen: after the screen narrows,
// a scroll (a line feed on the bottom row, a reverse index on the top one,
// scrolls up and down) moves whole rows of the new width, whether the
// margins' mode stayed on, was off during the resize and turned on again,
// or stays off. libvterm kept the old margins and scrolled beyond the rows.
TEST(ScreenModelTest, MarginsOfAWiderScreenGoWithIt) {
  // Something that makes whole rows scroll, with the screen expected afterwards. Two of the
  // triggers move the cursor first, because a line feed scrolls only from the bottom row and a
  // reverse index only from the top one.
  struct Trigger {
    const char* name;
    std::string bytes;
    std::string text;
    ScreenCursor cursor;
  };
  // Each one starts from rows a to f on six rows. Scrolling up loses a and leaves the bottom row
  // empty, which render() drops; scrolling down loses f and leaves an empty first row, hence the
  // leading line feed. The scroll up and scroll down expect the cursor at {0, 0} because setting
  // the margins has already sent it home.
  const Trigger triggers[] = {
      {"a scroll up", "\x1b[S", "b\nc\nd\ne\nf", {0, 0}},
      {"a scroll down", "\x1b[T", "\na\nb\nc\nd\ne", {0, 0}},
      {"a line feed on the bottom row", "\x1b[6;1H\n", "b\nc\nd\ne\nf", {5, 0}},
      {"a reverse index on the top row", "\x1b[1;1H\x1bM", "\na\nb\nc\nd\ne", {0, 0}},
  };
  // The mode sequences to send before and after the resize. The middle entry is the one where
  // margins are kept while their mode is off and come back into play when it is turned on again,
  // which resize() alone cannot settle.
  struct Mode {
    const char* name;
    std::string after_margins;
    std::string after_resize;
  };
  const Mode modes[] = {
      {"mode on", "", ""},
      {"mode off during the resize", "\x1b[?69l", "\x1b[?69h"},
      {"mode off", "\x1b[?69l", ""},
  };
  // Left and right columns counted from 1. They include a pair as wide as the 80-column screen but
  // for one column, and pairs that reach past the 20-column screen, such as 20;70.
  const std::pair<int, int> margins[] = {{1, 20}, {5, 15}, {15, 20}, {20, 70}, {2, 80}, {79, 80}};
  // Two old widths, six margin pairs, seven new widths (eight less the unchanged one), three modes
  // and four triggers make 1008 combinations, each on its own model.
  for (const int cols : {20, 80}) {
    for (const auto& [left, right] : margins) {
      for (const int new_cols : {1, 4, 10, 19, 20, 40, 80, 100}) {
        if (new_cols == cols) continue;  // not a resize: the margins stay
        for (const Mode& mode : modes) {
          for (const Trigger& trigger : triggers) {
            SCOPED_TRACE(std::to_string(cols) + " columns, margins " + std::to_string(left) + ";" +
                         std::to_string(right) + ", " + std::to_string(new_cols) +
                         " columns after, " + mode.name + ", " + trigger.name);
            ScreenModel screen(6, cols);
            // Single letters in column 0 keep the expected text the same for every new width, even
            // 1. If a scroll were still held to margins such as 5;15, column 0 would stay put and
            // the letters would not move.
            screen.feed("a\r\nb\r\nc\r\nd\r\ne\r\nf\x1b[?69h\x1b[" + std::to_string(left) + ';' +
                        std::to_string(right) + 's' + mode.after_margins);
            screen.resize(6, new_cols);
            // The mode sequence has to come before the trigger: turning the mode on is the moment
            // when margins of the old width must be dropped.
            screen.feed(mode.after_resize + trigger.bytes);
            EXPECT_EQ(screen.render(), trigger.text);
            EXPECT_EQ(screen.cursor(), trigger.cursor);
          }
        }
      }
    }
  }
}

// Scrolling moves row handles and not cells, so after a scroll the rows no longer start at the
// beginning of their storage. A resize must still carry them over from top to bottom.
TEST(ScreenModelTest, ResizingAfterTheScreenScrolledKeepsItsRowsInOrder) {
  ScreenModel screen(3, 5);
  // Five lines on three rows scroll twice, leaving 3, 4 and 5 with the cursor on the last row.
  screen.feed("1\r\n2\r\n3\r\n4\r\n5");
  // The cursor is on row 2 and only rows 0 and 1 will exist, so one row goes at the top: the 3 is
  // lost and the cursor stays with the 5.
  screen.resize(2, 5);
  EXPECT_EQ(screen.render(), "4\n5");
  // New rows are added below the text and the dropped 3 does not come back, as there is no
  // scroll-back to take it from.
  screen.resize(4, 4);
  EXPECT_EQ(screen.render(), "4\n5");
  // The 5 is on row 1, so 6 and 7 fill rows 2 and 3 and the 8 scrolls the screen once, pushing out
  // the 4. This shows that the enlarged grid also scrolls in the right order.
  screen.feed("\r\n6\r\n7\r\n8");
  EXPECT_EQ(screen.render(), "5\n6\n7\n8");
  EXPECT_EQ(screen.cursor(), (ScreenCursor{3, 1}));
}

TEST(ScreenModelTest, ReportsTheAlternateScreen) {
  ScreenModel screen(3, 10);
  EXPECT_FALSE(screen.alternate_active());
  screen.feed("\x1b[?1049h");
  EXPECT_TRUE(screen.alternate_active());
  // Leaves an x on the alternate screen, then leaves that screen and enters it again in the same
  // call; the x must be gone on the second entry.
  screen.feed("x\x1b[?1049l\x1b[?1049h");
  EXPECT_EQ(screen.render(), "");  // a program starts on a clean alternate screen
  screen.feed("\x1b[?1049l");
  EXPECT_FALSE(screen.alternate_active());
}

TEST(ScreenModelTest, ResizingKeepsTheCursorRowAndChangesBothScreens) {
  ScreenModel screen(5, 5);
  // Four lines on five rows leave the cursor on row 3 with an empty row beneath it.
  screen.feed("1\r\n2\r\n3\r\n4");
  // Two rows are dropped at the top so that the cursor's row stays on the screen. Cutting at the
  // bottom instead would keep 1 and 2 and lose the line being written.
  screen.resize(2, 5);
  EXPECT_EQ(screen.rows(), 2);
  EXPECT_EQ(screen.render(), "3\n4");
  EXPECT_EQ(screen.cursor(), (ScreenCursor{1, 1}));
  screen.resize(2, 3);
  // The alternate grid was not in use during either resize, yet it must have the new size now: at
  // width 3 the six letters take both of its rows, and the wrap joins them without a line feed.
  screen.feed("\x1b[?1049h\x1b[Habcdef");
  EXPECT_EQ(screen.render(), "abcdef");
  // Done while the alternate screen is in use; both sizes are raised to 1, so neither grid can
  // become empty.
  screen.resize(0, 0);
  EXPECT_EQ(screen.rows(), 1);
  EXPECT_EQ(screen.cols(), 1);
}

// A cursor saved on a larger screen and restored after it shrank would lie
// off the grid: it comes back onto the grid's edge, and a later resize drops
// no more rows than the grid has.
TEST(ScreenModelTest, ResizingWithTheCursorRestoredBelowTheGrid) {
  ScreenModel screen(10, 10);
  // Saves the cursor on row 9. The literal is split because a hex escape takes every hex digit
  // that follows it, so the 7 would otherwise become part of the escape.
  screen.feed(
      "top\x1b[10;1H\x1b"
      "7");
  screen.resize(2, 10);
  screen.feed(
      "\x1b"
      "8");
  // The restored position is row 9 on a screen of two rows, so it is brought back to the last row,
  // 1.
  EXPECT_EQ(screen.cursor(), (ScreenCursor{1, 0}));
  // The number of rows to drop at the top depends on the cursor's row, so a cursor still at 9
  // would ask for more rows than the grid holds.
  screen.resize(3, 10);
  EXPECT_EQ(screen.rows(), 3);
  screen.feed("\x1b[Hok");
  EXPECT_EQ(screen.render(), "ok");
  // The same to the right, and with the alternate screen's restore.
  screen.resize(3, 20);
  // Switching to the alternate screen saves the cursor at column 17, which the resize to five
  // columns then leaves beyond the right edge.
  screen.feed("\x1b[3;18H\x1b[?1049h");
  screen.resize(3, 5);
  // Leaving the alternate screen restores column 17, brought back to 4, the last column. The x is
  // printed there and the cursor stays on it with the wrap pending, so a column of 4 is expected
  // both before and after the x.
  screen.feed("\x1b[?1049lx");
  EXPECT_EQ(screen.cursor(), (ScreenCursor{2, 4}));
}

// Output a program may send at any moment, read in pieces of any size: a
// resize may come between `before` and `after`.
struct HostileOutputCase {
  const char* name;
  int rows;
  int cols;
  std::string before;
  // When empty there is no resize, and before and after are simply fed one after the other to the
  // same model.
  std::optional<std::pair<int, int>> resize_to;  // rows, cols
  std::string after;
  std::string text;
};

// Cuts bytes into calls of piece bytes, the last one shorter when the length does not divide
// evenly. Empty input makes no call at all, and piece must be at least 1 or the loop would not
// advance.
void feed_in_pieces(ScreenModel& screen, std::string_view bytes, std::size_t piece) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) screen.feed(bytes.substr(at, piece));
}

TEST(ScreenModelTest, SurvivesHostileOutputReadInPiecesOfAnySize) {
  const std::pair<int, int> shorter{12, 80};
  // The expected text does not depend on the piece size. Malformed UTF-8 gives one replacement
  // character (ef bf bd) for each bad byte, so the overlong form and the surrogate, three bytes
  // each, give six. A repeat stops at the row's end: on five columns "ab" and a repeat of 99 add
  // only three more b. The case with a zero byte passes its length, 4, because the literal would
  // otherwise end at that byte.
  const HostileOutputCase cases[] = {
      {"a repeat as the first output", 3, 10, "\x1b[b", {}, "ab", "ab"},
      {"a repeat as the first output after a resize", 3, 10, "", shorter, "\x1b[5bab", "ab"},
      {"a repeat after a C1 control", 3, 10, "x\xc2\x85\x1b[3b", {}, "y", "x\ny"},
      {"a repeat after text", 3, 10, "ab\x1b[3b", {}, "", "abbbb"},
      {"an escape with an intermediate before a bracket means nothing",
       3,
       10,
       "x\xc2\x85\x1b'[b",
       {},
       "\x1b'[3b",
       "x\nb3b"},
      {"a repeat stops at the end of its row", 2, 5, "ab\x1b[99b", {}, "", "abbbb"},
      {"a repeat of a wide character",
       2,
       5,
       "\xe6\xbc\xa2\x1b[9b",
       {},
       "",
       "\xe6\xbc\xa2\xe6\xbc\xa2"},
      {"a scroll region, then a shorter screen, then a scroll up", 24, 80, "\x1b[20r", shorter,
       "\x1b[Sok", "ok"},
      {"a scroll region, then a shorter screen, then a scroll down and inserted lines", 24, 80,
       "\x1b[20r", shorter, "\x1b[T\x1b[3Lok", "ok"},
      {"a scroll region set again on the shorter screen", 24, 80, "\x1b[20r", shorter,
       "\x1b[2;4r\x1b[4;1Ha\nb", "\n\na\n b"},
      {"insert mode, a C1 next line, then a character", 24, 80, "\x1b[4h\xc2\x85J", {}, "", "\nJ"},
      {"a character split after text",
       3,
       10,
       "ab\xe2\x94\x82"
       "cd",
       {},
       "",
       "ab\xe2\x94\x82"
       "cd"},
      {"a character split by a resize", 3, 10, "ab\xe2\x94", std::pair{4, 10},
       "\x82"
       "cd",
       "ab\xe2\x94\x82"
       "cd"},
      {"a character broken by a control",
       3,
       8,
       "\xc2",
       {},
       std::string("\0\x80ok", 4),
       "\xef\xbf\xbd\xef\xbf\xbdok"},
      {"an overlong form and a surrogate",
       3,
       8,
       "\xe0\x80\x80\xed\xa0\x80",
       {},
       "ok",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdok"},
      {"text before a C1 control",
       3,
       10,
       "xyz\xc2\x84"
       "c",
       {},
       "",
       "xyz\n   c"},
      {"a C1 string and its C1 terminator",
       3,
       10,
       "\xc2\x9d"
       "0;title\xc2\x9cok",
       {},
       "",
       "ok"},
      {"a title ended by BEL", 3, 10, "\x1b]0;a\x1b[btitle\x07ok", {}, "", "ok"},
      {"a control sequence with too many parameters",
       3,
       10,
       "\x1b[" + std::string(20, ';') + "Qok",
       {},
       "\x1b[" + std::string(16, ':') + "mX",
       "okX"},
      {"a control sequence with as many parameters as it may have",
       3,
       10,
       "\x1b[2" + std::string(15, ';') + "Gok",
       {},
       "",
       " ok"},
      {"a control sequence too long to keep",
       3,
       10,
       "\x1b[" + std::string(300, '1') + "mX",
       {},
       "",
       "X"},
      {"the alternate screen without a save",
       3,
       10,
       "main\x1b[?47h\x1b[2;1Hfull",
       {},
       "",
       "\nfull"},
      {"back from the alternate screen without a save",
       3,
       10,
       "main\x1b[?47h\x1b[Hfull",
       {},
       "\x1b[?47l",
       "main"},
      {"the test pattern fills rows that do not wrap", 3, 4, "\x1b#8", {}, "", "EEEE\nEEEE\nEEEE"},
  };
  for (const auto& c : cases) {
    // Pieces of 1 split every sequence and multi-byte character at each byte, pieces of 3 split
    // them at shifting places, and 8192 is longer than every string here, so each part goes in by
    // one call.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{8192}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      ScreenModel screen(c.rows, c.cols);
      feed_in_pieces(screen, c.before, piece);
      // Falls between the two parts whatever the piece size, so a sequence or character begun in
      // before has to be completed by after on a screen of another size.
      if (const auto size = c.resize_to) screen.resize(size->first, size->second);
      feed_in_pieces(screen, c.after, piece);
      EXPECT_EQ(screen.render(), c.text);
    }
  }
}

// Output cut short where it scrolls away unseen must leave the model as
// every byte fed would: the screen, the cursor, and what later output finds
// (a combining mark or a repeat joining the last glyph, a wrap in progress,
// the scroll region, the modes).
struct Resized {
  // A step that gives both compared models this size at the same point in the output.
  int rows;
  int cols;
};
// An empty tag: a step that feeds nothing and only asks for a comparison at that point, for a
// difference that later output would scroll away or cover.
struct Snapshot {};
using OutputStep = std::variant<std::string, Resized, Snapshot>;

// Output that reads what the earlier output left behind.
constexpr std::string_view kProbe = "\xcc\x81\x1b[2bZ\r\nW\x1b[1;1HQ\x1b[99;1H\r\nend";

struct Compared {
  std::size_t skipped = 0;
};

// Compares only what can be seen from outside. Differences in modes, margins, a pending wrap or
// the last glyph do not show here until further output depends on them, which is why the probe is
// fed before the last call.
void expect_same(const ScreenModel& skipping, const ScreenModel& feeding) {
  EXPECT_EQ(skipping.render(), feeding.render());
  EXPECT_EQ(skipping.cursor(), feeding.cursor());
  EXPECT_EQ(skipping.alternate_active(), feeding.alternate_active());
}

// Runs the steps on a model that may skip and one that feeds every byte,
// each string in pieces of at most `piece` bytes; compares them at every
// snapshot, at the end and after the probe.
Compared compare_with_every_byte_fed(int rows, int cols, const std::vector<OutputStep>& steps,
                                     std::size_t piece) {
  // Relies on the constructor's default, which is to skip; the other model has to ask for every
  // byte.
  ScreenModel skipping(rows, cols);
  ScreenModel feeding(rows, cols, ScrolledOutput::fed);
  for (const OutputStep& step : steps) {
    if (const auto* bytes = std::get_if<std::string>(&step)) {
      // Both models get the same bytes with the same cuts, so a difference can come only from
      // skipping. The piece size also limits how long a run of plain output a single call can
      // hold.
      for (std::size_t at = 0; at < bytes->size(); at += piece) {
        const std::string_view part = std::string_view(*bytes).substr(at, piece);
        skipping.feed(part);
        feeding.feed(part);
      }
    } else if (const auto* size = std::get_if<Resized>(&step)) {
      skipping.resize(size->rows, size->cols);
      feeding.resize(size->rows, size->cols);
    } else {
      expect_same(skipping, feeding);
    }
  }
  expect_same(skipping, feeding);
  // The probe's accent and repeat depend on the last glyph, Z and W on the cursor, a pending wrap
  // and the charset, and Q on where home is. Row 99 is below every screen used here, so the cursor
  // stops at the lowest row it may reach, and the line feed there shows what scrolls.
  skipping.feed(kProbe);
  feeding.feed(kProbe);
  expect_same(skipping, feeding);
  // Makes sure the reference really received every byte; otherwise two models cut short in the
  // same wrong way could agree.
  EXPECT_EQ(feeding.skipped_bytes(), 0U);
  return {skipping.skipped_bytes()};
}

// `count` numbered lines, each ended by CR LF.
std::string lines(int count, std::string_view text = "line") {
  std::string out;
  for (int n = 0; n < count; ++n) out += std::string(text) + ' ' + std::to_string(n) + "\r\n";
  return out;
}

// Adds no number, unlike lines(), so every copy keeps the same length; endless(20) with CR LF
// stays exactly as wide as a 20-column screen.
std::string repeated(const std::string& text, int count) {
  std::string out;
  for (int n = 0; n < count; ++n) out += text;
  return out;
}

// `count` printable characters that do not repeat with a short period, so
// text misplaced by a few columns shows.
std::string endless(std::size_t count, std::size_t offset = 0) {
  std::string out;
  // Runs from '!' to 'y' and starts over after 89 characters, without spaces or control
  // characters. Since 89 is prime, rows of 20 columns begin with a different character for 89 rows
  // in a row, so text that is off by a whole row shows as well. The offset sets the character to
  // start from.
  for (std::size_t n = 0; n < count; ++n) out += static_cast<char>('!' + (n + offset) % 89);
  return out;
}

TEST(ScreenModelTest, ScrolledOutputLeftOutLeavesTheModelAsEveryByteFed) {
  struct Case {
    const char* name;
    int rows;
    int cols;
    std::vector<OutputStep> steps;
    bool skips;  // whether the case must leave something out
  };
  const std::string wide = "\xe6\xbc\xa2";
  // Sizes are chosen so that far more scrolls away than stays: 4000 characters on 20 columns make
  // 200 rows, of which six remain visible. Two of the cases that need not skip cannot scroll whole
  // rows from the region's bottom row: with the cursor below the region a line feed scrolls
  // nothing, and with margins 3;12 only part of each row moves.
  const Case cases[] = {
      {"lines", 5, 20, {lines(200)}, true},
      {"lines after a prompt", 5, 20, {"$ ls\r\n" + lines(200) + "$ "}, true},
      {"lines longer than the width", 5, 20, {lines(100, endless(47))}, true},
      {"lines exactly as wide as the screen", 5, 20, {repeated(endless(20) + "\r\n", 100)}, true},
      {"one endless line", 6, 20, {endless(4000)}, true},
      {"one endless line after a prompt", 6, 20, {"$ " + endless(4001)}, true},
      {"one endless line then lines", 6, 20, {endless(4000) + "\r\n" + lines(30)}, true},
      {"lines then one endless line", 6, 20, {lines(30) + endless(3999)}, true},
      {"tabs, backspaces and carriage returns", 4, 30, {lines(100, "a\tb\bc\rXY\tz")}, true},
      {"bare line feeds",
       4,
       30,
       {lines(20) + std::string(300, '\n') + "x\ny\r\n" + lines(20)},
       true},
      {"a scroll region", 8, 20, {"top\x1b[3;6r\x1b[6;1H" + lines(200) + "\x1b[r"}, true},
      {"a scroll region left afterwards",
       8,
       20,
       {"top\x1b[3;6r\x1b[6;1H" + lines(200) + "\x1b[8;1Hbottom\x1b[r" + lines(3)},
       true},
      {"the cursor below the scroll region",
       8,
       20,
       {"\x1b[1;3r\x1b[8;1H" + lines(200) + endless(3000)},
       false},
      {"the cursor above the bottom of the region",
       8,
       20,
       {"\x1b[1;3r\x1b[1;1H" + lines(200) + endless(3000)},
       true},
      {"no automatic wrap", 5, 20, {"\x1b[?7l" + endless(3000) + "\r\n" + lines(50)}, true},
      {"insert mode",
       5,
       20,
       {"old text old text\x1b[4h" + lines(100, "abc\rX") + endless(3000)},
       true},
      {"left and right margins",
       6,
       20,
       {"\x1b[?69h\x1b[3;12s" + lines(100) + endless(3000)},
       false},
      {"margins as wide as the screen",
       6,
       20,
       {"\x1b[?69h\x1b[1;20s" + lines(100) + endless(3000)},
       true},
      {"a double-width row", 6, 20, {"\x1b[6;1H\x1b#6" + endless(3000)}, true},
      {"double-width rows above", 6, 20, {"\x1b#6a\r\n\x1b#6" + endless(3000) + lines(60)}, true},
      {"the line-drawing characters", 5, 20, {"\x1b(0" + lines(100, "lqqk") + endless(3000)}, true},
      {"line feeds that return the carriage",
       5,
       20,
       {"\x1b[20h" + std::string(100, '\n') + lines(100, "a\nb")},
       true},
      {"origin mode", 8, 20, {"\x1b[2;6r\x1b[?6h\x1b[5;1H" + lines(100) + endless(3000)}, true},
      {"the alternate screen",
       5,
       20,
       {"main\r\n", "\x1b[?1049h" + lines(100), Snapshot{}, "\x1b[?1049l" + lines(100)},
       true},
      {"a sequence split across reads",
       5,
       20,
       {lines(50) + "\x1b[3", "1mred\x1b[0m\r\n" + lines(50)},
       true},
      {"a character split across reads",
       5,
       20,
       {lines(50) + "\xe6\xbc", "\xa2\r\n" + lines(50)},
       true},
      {"wide characters between lines",
       5,
       20,
       {lines(50) + wide + wide + "\r\n" + lines(50, wide + "x") + lines(50)},
       true},
      {"a wrap pending in the last column", 5, 20, {lines(50) + endless(20), lines(50)}, true},
      {"a combining mark after the lines", 5, 20, {lines(100) + "e", "\xcc\x81"}, true},
      {"a combining mark after lines that end in the last column",
       5,
       20,
       {lines(100) + endless(20) + "\xcc\x81x"},
       true},
      {"a wide character ending its row after the lines",
       5,
       20,
       {lines(100) + endless(18) + wide + wide},
       true},
      {"a repeat after the lines", 5, 20, {lines(100) + "e\x1b[5b"}, true},
      {"a snapshot in the middle",
       5,
       20,
       {lines(100), Snapshot{}, endless(3000), Snapshot{}, lines(100)},
       true},
      {"a resize in the middle",
       5,
       20,
       {lines(100), Resized{7, 13}, lines(100) + endless(3000), Resized{3, 40}, endless(3000)},
       true},
      {"a saved cursor restored after",
       5,
       20,
       {"\x1b[2;5H\x1b"
        "7" +
        lines(100) +
        "\x1b"
        "8x"},
       true},
      {"a control sequence left open across lines",
       5,
       20,
       {lines(10) + "\x1b[4" + repeated(";\r\n", 30) + "l" + lines(30, "hello")},
       true},
      {"a single shift taken by a line left out",
       5,
       20,
       {lines(10) + "\x1b*0\x1bN" + repeated("\r\n", 3) + "a" + repeated("\r\n", 20) + "q" +
            repeated("\r\n", 5),
        "\x1b[5;2H\xcc\x81"},
       true},
      {"backspaces at the start of rows with reverse wrap asked for",
       5,
       20,
       {"\x1b[?45h" + lines(100, "\b\b" + endless(25)) + repeated("\b\r\n", 30) + lines(10)},
       true},
      {"a title that holds lines", 5, 20, {"\x1b]0;" + lines(100) + "\x07" + lines(100)}, true},
      {"a reverse index between lines", 5, 20, {lines(100) + "\x1bM" + lines(100)}, true},
      {"one column", 5, 1, {lines(100) + endless(300)}, false},
      {"one row", 1, 20, {lines(100) + endless(300)}, true},
  };
  for (const auto& c : cases) {
    // The first size is longer than every step, so a step reaches feed() whole. Pieces of 997 cut
    // longer steps in the middle of lines and rows, so a run has to be picked up again from
    // wherever the last call stopped.
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{8192}, std::size_t{997}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Compared compared = compare_with_every_byte_fed(c.rows, c.cols, c.steps, piece);
      // Without this a case would still pass if skipping had stopped happening, since both models
      // would then be fed alike. A false flag makes no demand: the case may skip or not, as long
      // as the models agree.
      if (c.skips) {
        EXPECT_GT(compared.skipped, 0U);
      }
    }
  }
}

// Random mixes of plain output with what may change how it lands: modes,
// scroll regions, margins, charsets, screens, resizes; read in random
// pieces.
TEST(ScreenModelTest, RandomOutputLeftOutLeavesTheModelAsEveryByteFed) {
  // Some entries are left open on purpose: a title start, "\x1b[3" and the first byte of a
  // three-byte character take in or spoil whatever step comes next. "\0337" and "\033c" use octal
  // because an octal escape ends after three digits, while a hex one would take in the 7 or the c.
  const std::vector<std::string> sequences = {"\x1b[?7l",
                                              "\x1b[?7h",
                                              "\x1b[4h",
                                              "\x1b[4l",
                                              "\x1b[2;4r",
                                              "\x1b[r",
                                              "\x1b[?69h\x1b[2;5s",
                                              "\x1b[?69l",
                                              "\x1b#6",
                                              "\x1b#3",
                                              "\x1b#5",
                                              "\x1b(0",
                                              "\x1b(B",
                                              "\x1b[20h",
                                              "\x1b[20l",
                                              "\x1b[?6h",
                                              "\x1b[?6l",
                                              "\x1b[?1049h",
                                              "\x1b[?1049l",
                                              "\x1b[H",
                                              "\x1b[5;3H",
                                              "\x1bM",
                                              "\0337",
                                              "\0338",
                                              "\x1b[3b",
                                              "\xcc\x81",
                                              "\xe6\xbc\xa2",
                                              "\x1b]0;",
                                              "\x07",
                                              "\x1b[S",
                                              "\x1b[2T",
                                              "\x1b[L",
                                              "\x1b[M",
                                              "\x1b[2J",
                                              "\x1b[K",
                                              "\033c",
                                              "\x1b[!p",
                                              "\x1b[3g",
                                              "\x1bH",
                                              "\x1bN",
                                              "\x1b)0\x0e",
                                              "\x0f",
                                              "\x1b[3",
                                              "\xe6",
                                              "\x1b[@",
                                              "\x1b[P",
                                              "\x1b[?45h"};
  // The fixed seed gives the same rounds on every run of a build, so the round number in a failure
  // is enough to find it again. All rounds draw from this one generator, so a round can be
  // repeated only by running those before it, and an added or removed draw changes everything
  // after it.
  std::mt19937 random(20261216);
  std::size_t skipped = 0;
  for (int round = 0; round < 400; ++round) {
    // Up to 8 rows and 14 columns, so that even short output wraps and scrolls, with single rows
    // and single columns turning up often.
    const int rows = 1 + static_cast<int>(random() % 8);
    const int cols = 1 + static_cast<int>(random() % 14);
    std::vector<OutputStep> steps;
    const int count = 1 + static_cast<int>(random() % 30);
    for (int n = 0; n < count; ++n) {
      // Values 4 and 5 both reach the default, so about a third of the steps are control
      // sequences, mixed in among the plain output they affect.
      switch (random() % 6) {
        case 0:
          // Up to 39 lines with up to 29 characters before the number, so they range from short
          // ones to ones that wrap over several rows. Zero lines make an empty step, which feeds
          // nothing.
          steps.emplace_back(lines(static_cast<int>(random() % 40), endless(random() % 30)));
          break;
        case 1:
          steps.emplace_back(endless(random() % 400, random()));
          break;
        case 2:
          // Up to 29 copies of one control character. The index stays within 0 to 3, so the zero
          // that ends the literal is not picked.
          steps.emplace_back(std::string(random() % 30, "\r\n\t\b"[random() % 4]));
          break;
        case 3:
          steps.emplace_back(
              Resized{1 + static_cast<int>(random() % 8), 1 + static_cast<int>(random() % 14)});
          break;
        default:
          steps.emplace_back(sequences[random() % sequences.size()]);
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round gets one piece size from 1 to 600. Small pieces hold too little for a long run,
    // so many rounds may skip nothing; the sum over all rounds is what counts.
    skipped += compare_with_every_byte_fed(rows, cols, steps, 1 + random() % 600).skipped;
  }
  // A single round is free to skip nothing, but if none of the 400 did, the test would have
  // compared two identical ways of feeding and shown nothing about skipping.
  EXPECT_GT(skipped, 0U);
}

}  // namespace
}  // namespace tavolen::app::terminals
