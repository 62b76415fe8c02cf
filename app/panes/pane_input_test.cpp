/*
 * Checks the JSON parameters that pane mouse, key and committed-text events are turned into for
 * Chromium's DevTools Protocol. Each test builds events by field position, converts them and
 * compares the result with JSON parsed from a literal or with single members. A whole-object
 * comparison also fails on a missing or surplus member, which is how the tests pin down the
 * members that some events leave out.
 */
#include "app/panes/pane_input.h"

#include <gtest/gtest.h>

namespace tavolen::app::panes {
namespace {

using nlohmann::json;

TEST(PaneInputTest, MouseEventsWriteDispatchMouseEventParams) {
  PaneMouseEvent press{MouseAction::Pressed, 12.5,          40, MouseButton::Left, 2,
                       kButtonsLeft,         kModifierShift};
  EXPECT_EQ(cdp_mouse_params(press), json::parse(R"({"type": "mousePressed", "x": 12.5, "y": 40,
      "button": "left", "buttons": 1, "clickCount": 2, "modifiers": 8, "pointerType": "mouse"})"));

  PaneMouseEvent release{MouseAction::Released, 1, 2, MouseButton::Right, 1, 0, 0};
  EXPECT_EQ(cdp_mouse_params(release)["type"], "mouseReleased");
  EXPECT_EQ(cdp_mouse_params(release)["button"], "right");

  // A move expects no clickCount member, and neither a press nor a move expects deltaX or deltaY;
  // the wheel below carries both.
  PaneMouseEvent move{MouseAction::Moved, 3, 4, MouseButton::None, 0, 0, kModifierCtrl};
  EXPECT_EQ(cdp_mouse_params(move), json::parse(R"({"type": "mouseMoved", "x": 3, "y": 4,
      "button": "none", "buttons": 0, "modifiers": 2, "pointerType": "mouse"})"));

  PaneMouseEvent wheel{MouseAction::Wheel, 5, 6, MouseButton::None, 0, 0, 0, -53, 106};
  EXPECT_EQ(cdp_mouse_params(wheel), json::parse(R"({"type": "mouseWheel", "x": 5, "y": 6,
      "button": "none", "buttons": 0, "modifiers": 0, "pointerType": "mouse",
      "deltaX": -53, "deltaY": 106})"));

  for (auto [button, name] :
       {std::pair{MouseButton::Middle, "middle"}, std::pair{MouseButton::Back, "back"},
        std::pair{MouseButton::Forward, "forward"}}) {
    PaneMouseEvent event{MouseAction::Pressed, 0, 0, button, 1};
    EXPECT_EQ(cdp_mouse_params(event)["button"], name);
  }
}

TEST(PaneInputTest, KeyEventsWriteDispatchKeyEventParams) {
  // Empty text must drop both text and unmodifiedText, since the expected object has neither; the
  // typed "a" below fills both.
  PaneKeyEvent down{KeyAction::RawKeyDown, 13,   36,   "Enter", "Enter", "",
                    kModifierCtrl,         true, false};
  EXPECT_EQ(cdp_key_params(down), json::parse(R"({"type": "rawKeyDown", "key": "Enter",
      "code": "Enter",
      "windowsVirtualKeyCode": 13, "nativeVirtualKeyCode": 36, "modifiers": 2,
      "autoRepeat": true, "isKeypad": false})"));

  PaneKeyEvent typed{KeyAction::Char, 65, 38, "a", "KeyA", "a", 0, false, false};
  EXPECT_EQ(cdp_key_params(typed), json::parse(R"({"type": "char", "key": "a", "code": "KeyA",
      "text": "a",
      "unmodifiedText": "a", "windowsVirtualKeyCode": 65, "nativeVirtualKeyCode": 38,
      "modifiers": 0, "autoRepeat": false, "isKeypad": false})"));

  PaneKeyEvent up{KeyAction::KeyUp, 101, 84, "5", "Numpad5", "", 0, false, true};
  const json params = cdp_key_params(up);
  EXPECT_EQ(params["type"], "keyUp");
  EXPECT_EQ(params["isKeypad"], true);
  EXPECT_FALSE(params.contains("text"));

  // A default event leaves both members out rather than sending them empty.
  EXPECT_FALSE(cdp_key_params(PaneKeyEvent{}).contains("key"));
  EXPECT_FALSE(cdp_key_params(PaneKeyEvent{}).contains("code"));
  EXPECT_EQ(cdp_insert_text_params({"\xE4\xB8\xAD"}), json::parse(R"({"text": "\u4e2d"})"));
}

}  // namespace
}  // namespace tavolen::app::panes
