/*
 * Checks how modifier flags and input events are translated into DevTools messages. Where a whole
 * CdpMessage is compared, a missing or extra parameter fails the test just as a wrong one does;
 * the other checks read a single member. The message tests leave the command key at its default of
 * Ctrl, and the flag table tries both settings.
 */
#include "app/chromium/cdp_input.h"

#include <gtest/gtest.h>

namespace tavolen::app::chromium {
namespace {

using nlohmann::json;

TEST(CdpModifiers, FlagsMapToDevToolsBits) {
  // A row is the flags, the command setting and the expected bits. Combined flags add up: Alt 1,
  // Ctrl 2 and Shift 8 make 11, and Meta 4 with Shift 8 makes 12.
  const std::vector<std::tuple<std::uint32_t, CommandKey, std::uint32_t>> cases = {
      {0, CommandKey::AsControl, 0},
      {kAltDown, CommandKey::AsControl, 1},
      {kControlDown, CommandKey::AsControl, 2},
      {kShiftDown, CommandKey::AsControl, 8},
      // The command key is Ctrl on Linux, Meta when kept.
      {kCommandDown, CommandKey::AsControl, 2},
      {kCommandDown, CommandKey::AsMeta, 4},
      {kShiftDown | kControlDown | kAltDown, CommandKey::AsControl, 11},
      {kCommandDown | kShiftDown, CommandKey::AsMeta, 12},
      // Mouse-button flags are not modifiers.
      {kLeftMouseButton | kRightMouseButton, CommandKey::AsControl, 0},
  };
  for (const auto& [flags, command, expected] : cases) {
    EXPECT_EQ(cdp_modifiers(flags, command), expected) << flags;
  }
}

TEST(CdpInputMessage, MouseEvents) {
  EXPECT_EQ(cdp_input_message(MouseMoveEvent{3, 4, 0}), (CdpMessage{"Input.dispatchMouseEvent",
                                                                    {{"type", "mouseMoved"},
                                                                     {"x", 3},
                                                                     {"y", 4},
                                                                     {"modifiers", 0},
                                                                     {"button", "none"},
                                                                     {"buttons", 0}}}));
  // A drag: the held button is seen by the page.
  const auto drag = cdp_input_message(MouseMoveEvent{3, 4, kLeftMouseButton});
  // The held-button flag shows up in button and buttons, and must leave modifiers at 0.
  EXPECT_EQ(drag.params["button"], "left");
  EXPECT_EQ(drag.params["buttons"], 1);
  EXPECT_EQ(drag.params["modifiers"], 0);
  EXPECT_EQ(cdp_input_message(MouseMoveEvent{0, 0, kRightMouseButton}).params["buttons"], 2);
  // The fields are right, up, x, y and click count, so this is the second press of a right double
  // click.
  EXPECT_EQ(cdp_input_message(MouseButtonEvent{true, false, 5, 6, 2}),
            (CdpMessage{"Input.dispatchMouseEvent",
                        {{"type", "mousePressed"},
                         {"x", 5},
                         {"y", 6},
                         {"modifiers", 0},
                         {"button", "right"},
                         {"buttons", 2},
                         {"clickCount", 2}}}));
  // The released button is still named, but none is held any more.
  const auto release = cdp_input_message(MouseButtonEvent{false, true, 5, 6, 1});
  EXPECT_EQ(release.params["type"], "mouseReleased");
  EXPECT_EQ(release.params["button"], "left");
  EXPECT_EQ(release.params["buttons"], 0);
}

TEST(CdpInputMessage, KeyEvents) {
  // Command gives modifier 2 by default, and the code comes from key code 65, not from the small
  // letter.
  EXPECT_EQ(cdp_input_message(KeyEvent{KeyKind::Down, 'a', 65, kCommandDown}),
            (CdpMessage{"Input.dispatchKeyEvent",
                        {{"type", "rawKeyDown"},
                         {"modifiers", 2},
                         {"key", "a"},
                         {"code", "KeyA"},
                         {"windowsVirtualKeyCode", 65},
                         {"nativeVirtualKeyCode", 65}}}));
  // The full comparison also shows that a char message has text but no nativeVirtualKeyCode.
  EXPECT_EQ(cdp_input_message(KeyEvent{KeyKind::Char, 'A', 65, kShiftDown}),
            (CdpMessage{"Input.dispatchKeyEvent",
                        {{"type", "char"},
                         {"modifiers", 8},
                         {"key", "A"},
                         {"code", "KeyA"},
                         {"text", "A"},
                         {"unmodifiedText", "A"},
                         {"windowsVirtualKeyCode", 65}}}));
  const auto enter_up = cdp_input_message(KeyEvent{KeyKind::Up, 13, 13, 0});
  EXPECT_EQ(enter_up.params["type"], "keyUp");
  EXPECT_EQ(enter_up.params["key"], "Enter");
  EXPECT_EQ(enter_up.params["windowsVirtualKeyCode"], 13);
  // The text stays the raw character where the key is a name.
  EXPECT_EQ(cdp_input_message(KeyEvent{KeyKind::Char, 13, 13, 0}).params["text"], "\r");
  // Text needs no key code: the euro sign goes out as its three UTF-8 bytes.
  EXPECT_EQ(cdp_input_message(KeyEvent{KeyKind::Char, u'\u20ac', 0, 0}).params["text"],
            "\xE2\x82\xAC");
  // An arrow key has no character here, so its name has to come from the key code.
  EXPECT_EQ(cdp_input_message(KeyEvent{KeyKind::Down, 0, 38, 0}).params["key"], "ArrowUp");
  EXPECT_EQ(cdp_input_message(KeyEvent{KeyKind::Down, '5', 53, 0}).params["code"], "Digit5");
  // With neither a character nor a known code the member is absent, not empty.
  EXPECT_FALSE(cdp_input_message(KeyEvent{KeyKind::Down, 0, 0, 0}).params.contains("key"));
}

}  // namespace
}  // namespace tavolen::app::chromium
