/*
 * Checks, mostly by tables, how GDK input turns into page input: modifier and button masks, key
 * values, whole key events, physical key codes and repeated presses. Expected results are plain
 * numbers and strings, so a changed mapping shows up as one failed row, labelled with that row's
 * key, name, state or time. Where a second key event is read, the number of events is asserted
 * first, so a wrong count ends the test instead of indexing past the vector. The rows for the
 * click counter build on each other, so their order matters.
 */
#include "app/panes/input_translation.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

namespace tavolen::app::panes {
namespace {

TEST(InputTranslationTest, ModifierStatesBecomeDevToolsBits) {
  struct Case {
    unsigned state;
    int modifiers;
  };
  // The expected numbers are sums of the kModifier* bits: Control and Shift give 2 + 8 = 10, and
  // all four give 1 + 2 + 4 + 8 = 15. Super, Meta and Mod4 share the bit 4.
  const Case cases[] = {
      {0, 0},
      {GDK_MOD1_MASK, 1},
      {GDK_CONTROL_MASK, 2},
      {GDK_SUPER_MASK, 4},
      {GDK_META_MASK, 4},
      {GDK_MOD4_MASK, 4},
      {GDK_SHIFT_MASK, 8},
      {GDK_CONTROL_MASK | GDK_SHIFT_MASK, 10},
      {GDK_MOD1_MASK | GDK_CONTROL_MASK | GDK_MOD4_MASK | GDK_SHIFT_MASK, 15},
      // Num Lock, Caps Lock, AltGr and the buttons are no modifiers of the page.
      {GDK_MOD2_MASK | GDK_LOCK_MASK | GDK_MOD5_MASK | GDK_BUTTON1_MASK, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cdp_modifiers(c.state), c.modifiers) << c.state;

  // GDK counts the middle button as 2 and the right one as 3, while the page's bits have right as
  // 2 and middle as 4, so the mapping is no plain shift of the mask.
  EXPECT_EQ(cdp_buttons(GDK_BUTTON1_MASK), kButtonsLeft);
  EXPECT_EQ(cdp_buttons(GDK_BUTTON3_MASK), kButtonsRight);
  EXPECT_EQ(cdp_buttons(GDK_BUTTON2_MASK), kButtonsMiddle);
  // Left and right held together give 1 + 2 = 3; Shift lies in the same GDK state but must add
  // nothing to the buttons.
  EXPECT_EQ(cdp_buttons(GDK_BUTTON1_MASK | GDK_BUTTON3_MASK | GDK_SHIFT_MASK), 3);
}

TEST(InputTranslationTest, KeyValuesBecomeWindowsKeyCodesAndDomKeys) {
  struct Case {
    unsigned keyval;
    int code;
    const char* key;
  };
  // Both functions see only the key value, so each row states the two results for one value.
  // Symbols on one key share a code (";" and ":" both give 186), while the keypad's 5 has its own
  // code, 101, although its key is the plain "5". Codes for letters do not depend on case, but the
  // key does.
  const Case cases[] = {
      {GDK_KEY_a, 65, "a"},
      {GDK_KEY_A, 65, "A"},
      {GDK_KEY_z, 90, "z"},
      {GDK_KEY_0, 48, "0"},
      {GDK_KEY_9, 57, "9"},
      {GDK_KEY_exclam, 49, "!"},  // shifted 1
      {GDK_KEY_parenright, 48, ")"},
      {GDK_KEY_space, 32, " "},
      {GDK_KEY_Return, 13, "Enter"},
      {GDK_KEY_KP_Enter, 13, "Enter"},
      {GDK_KEY_Tab, 9, "Tab"},
      {GDK_KEY_ISO_Left_Tab, 9, "Tab"},  // Shift+Tab
      {GDK_KEY_BackSpace, 8, "Backspace"},
      {GDK_KEY_Escape, 27, "Escape"},
      {GDK_KEY_Delete, 46, "Delete"},
      {GDK_KEY_Left, 37, "ArrowLeft"},
      {GDK_KEY_Up, 38, "ArrowUp"},
      {GDK_KEY_Right, 39, "ArrowRight"},
      {GDK_KEY_Down, 40, "ArrowDown"},
      {GDK_KEY_Page_Up, 33, "PageUp"},
      {GDK_KEY_End, 35, "End"},
      {GDK_KEY_Home, 36, "Home"},
      {GDK_KEY_F1, 112, "F1"},
      {GDK_KEY_F5, 116, "F5"},
      {GDK_KEY_F12, 123, "F12"},
      {GDK_KEY_Shift_L, 16, "Shift"},
      {GDK_KEY_Control_R, 17, "Control"},
      {GDK_KEY_Alt_L, 18, "Alt"},
      {GDK_KEY_Super_L, 91, "Meta"},
      {GDK_KEY_KP_5, 101, "5"},
      {GDK_KEY_KP_Add, 107, "+"},
      {GDK_KEY_KP_Left, 37, "ArrowLeft"},
      {GDK_KEY_semicolon, 186, ";"},
      {GDK_KEY_colon, 186, ":"},
      {GDK_KEY_minus, 189, "-"},
      {GDK_KEY_slash, 191, "/"},
      {GDK_KEY_bracketleft, 219, "["},
      {GDK_KEY_apostrophe, 222, "'"},
      {GDK_KEY_eacute, 0, "\xC3\xA9"},  // no key of its own on a US keyboard
      {GDK_KEY_VoidSymbol, 0, "Unidentified"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_key_code(c.keyval), c.code) << c.key;
    EXPECT_EQ(dom_key(c.keyval), c.key) << c.key;
  }
}

TEST(InputTranslationTest, APressGivesKeyDownAndItsCharacterAReleaseKeyUp) {
  // The expected events are filled by position: action, Windows code, X key code, key, code, text,
  // modifiers, repeat, keypad. Only the char event carries text; the raw key down before it has
  // the same key and codes with the text empty.
  const auto a = key_events({.pressed = true, .keyval = GDK_KEY_a, .hardware_keycode = 38});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0], (PaneKeyEvent{KeyAction::RawKeyDown, 65, 38, "a", "KeyA", "", 0, false, false}));
  EXPECT_EQ(a[1], (PaneKeyEvent{KeyAction::Char, 65, 38, "a", "KeyA", "a", 0, false, false}));

  const auto up = key_events({.pressed = false, .keyval = GDK_KEY_a, .hardware_keycode = 38});
  // A release gives a single event and no character, even for a key that typed one when pressed.
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0], (PaneKeyEvent{KeyAction::KeyUp, 65, 38, "a", "KeyA", "", 0, false, false}));

  // Shift is in the key value already: the character is the capital.
  const auto shifted = key_events({.keyval = GDK_KEY_A, .state = GDK_SHIFT_MASK});
  ASSERT_EQ(shifted.size(), 2u);
  EXPECT_EQ(shifted[1].text, "A");
  EXPECT_EQ(shifted[1].modifiers, kModifierShift);
}

TEST(InputTranslationTest, ShortcutsAndNamedKeysTypeNothing) {
  struct Case {
    const char* name;
    GdkKeyInput input;
    std::size_t events;
    const char* text;
  };
  // The events column is 2 where a character is typed and 1 where there is only the raw key down.
  // AltGr arrives as Mod5, which is not one of the page's modifiers, so it does not suppress the
  // character the way Ctrl, Alt and Super do.
  const Case cases[] = {
      {"ctrl+a", {.keyval = GDK_KEY_a, .state = GDK_CONTROL_MASK}, 1, ""},
      {"alt+a", {.keyval = GDK_KEY_a, .state = GDK_MOD1_MASK}, 1, ""},
      {"super+a", {.keyval = GDK_KEY_a, .state = GDK_MOD4_MASK}, 1, ""},
      {"altgr+q types @", {.keyval = GDK_KEY_at, .state = GDK_MOD5_MASK}, 2, "@"},
      {"enter types a carriage return", {.keyval = GDK_KEY_Return}, 2, "\r"},
      {"tab types a tab", {.keyval = GDK_KEY_Tab}, 2, "\t"},
      {"shift+tab", {.keyval = GDK_KEY_ISO_Left_Tab, .state = GDK_SHIFT_MASK}, 2, "\t"},
      {"ctrl+enter", {.keyval = GDK_KEY_Return, .state = GDK_CONTROL_MASK}, 1, ""},
      {"backspace", {.keyval = GDK_KEY_BackSpace}, 1, ""},
      {"escape", {.keyval = GDK_KEY_Escape}, 1, ""},
      {"delete", {.keyval = GDK_KEY_Delete}, 1, ""},
      {"arrow", {.keyval = GDK_KEY_Left}, 1, ""},
      {"shift alone", {.keyval = GDK_KEY_Shift_L}, 1, ""},
      {"keypad digit", {.keyval = GDK_KEY_KP_7}, 2, "7"},
      {"euro sign", {.keyval = GDK_KEY_EuroSign}, 2, "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    const auto events = key_events(c.input);
    // An assertion rather than an expectation, because events[1] is read below for the rows that
    // expect two events.
    ASSERT_EQ(events.size(), c.events) << c.name;
    EXPECT_EQ(events[0].action, KeyAction::RawKeyDown) << c.name;
    // The text of rows with one event is not compared; their empty string only fills the column.
    if (c.events == 2) {
      EXPECT_EQ(events[1].action, KeyAction::Char) << c.name;
      EXPECT_EQ(events[1].text, c.text) << c.name;
    }
  }
  // The keypad flag follows the key value: KP_7 and 7 type the same character but only the first
  // is marked as a keypad key.
  EXPECT_TRUE(key_events({.keyval = GDK_KEY_KP_7})[0].is_keypad);
  EXPECT_FALSE(key_events({.keyval = GDK_KEY_7})[0].is_keypad);
  EXPECT_TRUE(key_events({.keyval = GDK_KEY_a, .auto_repeat = true})[0].auto_repeat);
}

TEST(InputTranslationTest, PhysicalKeysHaveTheirCodesAndLendThemToOtherLayouts) {
  struct Case {
    unsigned x_keycode;
    const char* code;
  };
  // X key codes are evdev codes plus 8, so 38 stands for evdev code 30, the A key. The values 0
  // and 7 lie below that offset and 300 is beyond the known keys; these must give an empty code,
  // not a neighbour's name.
  const Case cases[] = {
      {38, "KeyA"},
      {10, "Digit1"},
      {19, "Digit0"},
      {9, "Escape"},
      {36, "Enter"},
      {104, "NumpadEnter"},
      {50, "ShiftLeft"},
      {62, "ShiftRight"},
      {65, "Space"},
      {113, "ArrowLeft"},
      {119, "Delete"},
      {133, "MetaLeft"},
      {94, "IntlBackslash"},
      {96, "F12"},
      {0, ""},
      {7, ""},
      {300, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dom_code(c.x_keycode), c.code) << c.x_keycode;

  // German: ü sits where a US keyboard has [, and takes its key code.
  const auto umlaut = key_events({.keyval = GDK_KEY_udiaeresis, .hardware_keycode = 34});
  ASSERT_EQ(umlaut.size(), 2u);
  // 0xDB is 219, the code that "[" has in the key value table above. Only the key code is borrowed
  // from the US key; key and text stay the letter the user typed.
  EXPECT_EQ(umlaut[0].windows_key_code, 0xDB);
  EXPECT_EQ(umlaut[0].code, "BracketLeft");
  EXPECT_EQ(umlaut[0].key, "\xC3\xBC");
  EXPECT_EQ(umlaut[1].text, "\xC3\xBC");
  // French: a sits where a US keyboard has q; its own code holds.
  EXPECT_EQ(key_events({.keyval = GDK_KEY_a, .hardware_keycode = 24})[0].windows_key_code, 65);
  // Neither known: no key code.
  EXPECT_EQ(key_events({.keyval = GDK_KEY_udiaeresis, .hardware_keycode = 0})[0].windows_key_code,
            0);
}

TEST(InputTranslationTest, AnInputMethodsTextReplacesTheKeysCharacter) {
  const std::string committed = "\xC3\xA4";  // ä, composed from a dead key
  // The text is passed by pointer, so the string has to outlive the call. It replaces only what is
  // typed: the key code stays 65, that of the A key.
  const auto events = key_events({.keyval = GDK_KEY_a}, &committed);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].text, committed);
  EXPECT_EQ(events[1].windows_key_code, 65);
}

TEST(InputTranslationTest, ButtonsAndRepeatedPresses) {
  EXPECT_EQ(mouse_button(1), MouseButton::Left);
  EXPECT_EQ(mouse_button(2), MouseButton::Middle);
  EXPECT_EQ(mouse_button(3), MouseButton::Right);
  EXPECT_EQ(mouse_button(8), MouseButton::Back);
  EXPECT_EQ(mouse_button(9), MouseButton::Forward);
  EXPECT_EQ(mouse_button(4), MouseButton::None);  // X's wheel buttons come as scroll events

  struct Press {
    MouseButton button;
    double x;
    double y;
    std::uint32_t time;
    int count;
  };
  const Press presses[] = {
      {MouseButton::Left, 10, 10, 1000, 1},
      {MouseButton::Left, 12, 9, 1300, 2},   // within 400 ms and 5 px
      {MouseButton::Left, 12, 9, 1500, 3},   // triple
      {MouseButton::Left, 12, 9, 1600, 1},   // no fourth: starts again
      {MouseButton::Left, 12, 9, 2100, 1},   // too late
      {MouseButton::Left, 20, 9, 2200, 1},   // too far
      {MouseButton::Right, 20, 9, 2300, 1},  // another button
      {MouseButton::Right, 20, 9, 2400, 2},
      {MouseButton::Right, 20, 9, 2300, 1},  // a time before the last one
  };
  // The limits are 400 ms and 5 pixels, each measured from the press just before, not from the
  // first of the series. The second row is 300 ms and about 2.2 pixels away and counts 2; the
  // fifth comes 500 ms after the fourth and starts again. In the last row the time runs backwards,
  // where an unsigned difference would wrap to a huge value, and the count is 1.
  ClickCounter counter(400, 5);
  for (const auto& p : presses) {
    EXPECT_EQ(counter.press(p.button, p.x, p.y, p.time), p.count) << p.time;
  }
  // The change of button starts a new series, so these two presses count 1 and 2 whatever the
  // table left behind.
  counter.press(MouseButton::Left, 0, 0, 5000);
  counter.press(MouseButton::Left, 0, 0, 5100);
  // A release repeats the count of the last press of its own button; a button other than the last
  // one pressed gets 1.
  EXPECT_EQ(counter.release(MouseButton::Left), 2);
  EXPECT_EQ(counter.release(MouseButton::Right), 1);
}

}  // namespace
}  // namespace tavolen::app::panes
