/*
 * Pins down the exact event sequences for chords, text, clicks, pastes and strokes by comparing
 * whole lists, so an extra, missing or reordered event fails a test. Small builders make the
 * expected key events, and the chord tests run from tables whose spec is printed when a case
 * fails. Modifier values appear as plain numbers, so a change to the flag constants shows up here
 * too. The last tests cover the JSON answers and the rounding of coordinates.
 */
#include "app/chromium/input_events.h"

#include <gtest/gtest.h>

namespace tavolen::app::chromium {
namespace {

using browser::ClickInput;
using browser::DrawPoint;
using browser::KeyInput;
using browser::MoveInput;
using browser::PasteInput;
using browser::TypeInput;

// down, chr and up build the expected events; the arguments are the character, the key code and
// the modifier flags, in that order.
KeyEvent down(char16_t c, int code, std::uint32_t mods = 0) {
  return {KeyKind::Down, c, code, mods};
}
KeyEvent chr(char16_t c, int code, std::uint32_t mods = 0) {
  return {KeyKind::Char, c, code, mods};
}
KeyEvent up(char16_t c, int code, std::uint32_t mods = 0) { return {KeyKind::Up, c, code, mods}; }

// One row of the table: a chord and the complete list of events it must give.
struct ChordCase {
  std::string spec;
  std::vector<HostInputEvent> events;
};

// Flags add up across modifiers: "Ctrl+Shift+Tab" carries 4 + 2 = 6. Two names for the same
// modifier, as in "META+Command+c", set the same bit and stay at 128.
TEST(ChordEvents, KeysModifiersAndCharEvents) {
  const std::vector<ChordCase> cases = {
      // The command key suppresses the char event.
      {"cmd+a", {down('a', 65, 128), up('a', 65, 128)}},
      {"shift+a", {down('A', 65, 2), chr('A', 65, 2), up('A', 65, 2)}},
      {"A", {down('a', 65), chr('a', 65), up('a', 65)}},
      {"Ctrl+Shift+Tab", {down(9, 9, 6), up(9, 9, 6)}},
      {"enter", {down(13, 13), chr(13, 13), up(13, 13)}},
      {"Return", {down(13, 13), chr(13, 13), up(13, 13)}},
      {"space", {down(' ', 32), chr(' ', 32), up(' ', 32)}},
      {"backspace", {down(0, 8), up(0, 8)}},
      {"forwarddelete", {down(0, 46), up(0, 46)}},
      {"esc", {down(0, 27), up(0, 27)}},
      {"ArrowUp", {down(0, 38), up(0, 38)}},
      {"down", {down(0, 40), up(0, 40)}},
      {"left", {down(0, 37), up(0, 37)}},
      {"arrowright", {down(0, 39), up(0, 39)}},
      {"home", {down(0, 36), up(0, 36)}},
      {"end", {down(0, 35), up(0, 35)}},
      {"pageup", {down(0, 33), up(0, 33)}},
      {"pagedown", {down(0, 34), up(0, 34)}},
      {"7", {down('7', 55), chr('7', 55), up('7', 55)}},
      {"shift+7", {down('7', 55, 2), chr('7', 55, 2), up('7', 55, 2)}},
      {"alt+x", {down('x', 88, 8), up('x', 88, 8)}},
      {"option+x", {down('x', 88, 8), up('x', 88, 8)}},
      {"control+x", {down('x', 88, 4), up('x', 88, 4)}},
      {"META+Command+c", {down('c', 67, 128), up('c', 67, 128)}},
      {"/", {down('/', 0), chr('/', 0), up('/', 0)}},
      // One character outside ASCII: lower-cased, key code 0.
      {"\xC3\x89", {down(u'\u00e9', 0), chr(u'\u00e9', 0), up(u'\u00e9', 0)}},
  };
  for (const auto& c : cases) {
    const auto events = chord_events(c.spec);
    // The message after the check is evaluated only when the check fails, so error() isn't called
    // on a result that holds a value.
    ASSERT_TRUE(events.has_value()) << c.spec << ": " << events.error().to_string();
    EXPECT_EQ(*events, c.events) << c.spec;
  }
}

// Covers both kinds of error. "+" splits into two empty pieces, and the first already fails as a
// modifier, while an empty spec has no modifiers and fails as a key. The message shows modifiers
// lower-cased but keys as given.
TEST(ChordEvents, Errors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"F5", "unknown key: F5"},
      {"fn+a", "unknown modifier: fn"},
      {"FN+a", "unknown modifier: fn"},
      {"", "unknown key: "},
      {"+", "unknown modifier: "},
      {"ctrl+", "unknown key: "},
      {"Ab", "unknown key: Ab"},
      // Above U+FFFF: no single UTF-16 unit.
      {"\xF0\x9F\x98\x80", "unknown key: \xF0\x9F\x98\x80"},
  };
  for (const auto& [spec, error] : cases) {
    const auto events = chord_events(spec);
    // Must stop the test here, since error() may only be read from a result that holds one.
    ASSERT_FALSE(events.has_value()) << spec;
    EXPECT_EQ(events.error().own_text(), error) << spec;
  }
}

// Characters that can't be sent vanish without an error, and the ones around them keep their
// order.
TEST(TextEvents, EachCharacterIsDownCharUp) {
  // Carriage return skipped; line feed is Enter.
  EXPECT_EQ(text_events("a\r\nb"),
            (std::vector<HostInputEvent>{down('a', 65), chr('a', 65), up('a', 65), down(13, 13),
                                         chr(13, 13), up(13, 13), down('b', 66), chr('b', 66),
                                         up('b', 66)}));
  // Capitals keep their character, without shift; tab is Tab; digits.
  EXPECT_EQ(
      text_events("Z\t1"),
      (std::vector<HostInputEvent>{down('Z', 90), chr('Z', 90), up('Z', 90), down(9, 9), chr(9, 9),
                                   up(9, 9), down('1', 49), chr('1', 49), up('1', 49)}));
  // An emoji is skipped; a BMP character other than a letter has code 0.
  EXPECT_EQ(text_events("\xF0\x9F\x98\x80\xE2\x82\xAC"),
            (std::vector<HostInputEvent>{down(u'\u20ac', 0), chr(u'\u20ac', 0), up(u'\u20ac', 0)}));
  EXPECT_TRUE(text_events("").empty());
}

TEST(OsInputEvents, ClicksMovesAndPastes) {
  using Events = std::vector<HostInputEvent>;
  // Serves both as the rounded form of (9.5, 20.5) and as the move that comes before the clicks at
  // (10, 21).
  const MouseMoveEvent move_to{10, 21, 0};
  // Halves round away from zero.
  EXPECT_EQ(*os_input_events(MoveInput{}, 9.5, 20.5), Events{move_to});
  // The rounding is symmetric around zero: -1.5 becomes -2, while 0.4 falls to 0.
  EXPECT_EQ(*os_input_events(MoveInput{}, -1.5, 0.4), (Events{MouseMoveEvent{-2, 0, 0}}));
  // A count of 0 counts as 1.
  EXPECT_EQ(*os_input_events(ClickInput{0, 0}, 10, 21),
            (Events{move_to, MouseButtonEvent{false, false, 10, 21, 1},
                    MouseButtonEvent{false, true, 10, 21, 1}}));
  // A right double click has one move and four button events, and the click count rises from 1 to
  // 2 with the second press.
  EXPECT_EQ(
      *os_input_events(ClickInput{2, 2}, 10, 21),
      (Events{move_to, MouseButtonEvent{true, false, 10, 21, 1},
              MouseButtonEvent{true, true, 10, 21, 1}, MouseButtonEvent{true, false, 10, 21, 2},
              MouseButtonEvent{true, true, 10, 21, 2}}));
  // Button 1 is the left one too.
  EXPECT_EQ(std::get<MouseButtonEvent>((*os_input_events(ClickInput{1, 1}, 1, 1))[1]).right, false);
  // Paste at 0, 0 types without clicking; at 0, 5 it clicks first.
  EXPECT_EQ(*os_input_events(PasteInput{"x"}, 0, 0),
            (Events{down('x', 88), chr('x', 88), up('x', 88)}));
  // One positive coordinate is enough for the click, which must come before the typed keys.
  EXPECT_EQ(
      *os_input_events(PasteInput{"x"}, 0, 5),
      (Events{MouseMoveEvent{0, 5, 0}, MouseButtonEvent{false, false, 0, 5, 1},
              MouseButtonEvent{false, true, 0, 5, 1}, down('x', 88), chr('x', 88), up('x', 88)}));
  // Typing takes no notice of the point: (50, 50) adds neither a move nor a click.
  EXPECT_EQ(*os_input_events(TypeInput{"q"}, 50, 50),
            (Events{down('q', 81), chr('q', 81), up('q', 81)}));
  // The error of chord_events comes through unchanged.
  EXPECT_EQ(os_input_events(KeyInput{"fn+a"}, 0, 0).error().own_text(), "unknown modifier: fn");
}

// The move before the press carries no button flag; the moves after it do.
TEST(DrawEvents, PressDragRelease) {
  using Events = std::vector<HostInputEvent>;
  EXPECT_TRUE(draw_events({}, 0).empty());
  // A single point gives a press and a release at the same place, with no drag between them.
  EXPECT_EQ(draw_events({{1, 2}}, 0),
            (Events{MouseMoveEvent{1, 2, 0}, MouseButtonEvent{false, false, 1, 2, 1},
                    MouseButtonEvent{false, true, 1, 2, 1}}));
  // The second point is rounded on its own, 30.5 to 31 and 40.4 to 40, and the release repeats the
  // rounded values.
  EXPECT_EQ(
      draw_events({{1, 2}, {30.5, 40.4}}, 0),
      (Events{MouseMoveEvent{1, 2, 0}, MouseButtonEvent{false, false, 1, 2, 1},
              MouseMoveEvent{31, 40, kLeftMouseButton}, MouseButtonEvent{false, true, 31, 40, 1}}));
  // Button 2 changes both the button events and the flag held during the drag, so the two have to
  // agree.
  EXPECT_EQ(
      draw_events({{1, 2}, {3, 4}, {5, 6}}, 2),
      (Events{MouseMoveEvent{1, 2, 0}, MouseButtonEvent{true, false, 1, 2, 1},
              MouseMoveEvent{3, 4, kRightMouseButton}, MouseMoveEvent{5, 6, kRightMouseButton},
              MouseButtonEvent{true, true, 5, 6, 1}}));
}

TEST(InputResults, CarryWhatTheInputWas) {
  EXPECT_EQ(os_input_result(ClickInput{}), (nlohmann::json{{"ok", true}, {"trusted", true}}));
  // The chord is echoed with its original capitals, although parsing lower-cases it.
  EXPECT_EQ(os_input_result(KeyInput{"Cmd+A"}),
            (nlohmann::json{{"ok", true}, {"trusted", true}, {"key", "Cmd+A"}}));
  EXPECT_EQ(os_input_result(PasteInput{"x"}),
            (nlohmann::json{{"ok", true}, {"trusted", true}, {"pasted", true}}));
  EXPECT_EQ(draw_result(2), (nlohmann::json{{"ok", true}, {"trusted", true}, {"points", 2}}));
}

// Values beyond the int range stop at its ends and NaN gives 0, so a conversion that C++ leaves
// undefined is never reached.
TEST(RoundCoordinate, HalvesAwayFromZeroAndBounded) {
  EXPECT_EQ(round_coordinate(0.5), 1);
  EXPECT_EQ(round_coordinate(-0.5), -1);
  EXPECT_EQ(round_coordinate(2.49), 2);
  EXPECT_EQ(round_coordinate(1e12), 2147483647);
  EXPECT_EQ(round_coordinate(-1e12), -2147483647 - 1);
  EXPECT_EQ(round_coordinate(std::nan("")), 0);
}

}  // namespace
}  // namespace tavolen::app::chromium
