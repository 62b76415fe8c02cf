/*
 * Writes input records as the JSON parameters of DevTools input methods. Enumerators become the
 * protocol's strings through small switches, and fields that matter only for some actions are
 * added only for those.
 */
#include "app/panes/pane_input.h"

namespace tavolen::app::panes {

namespace {

const char* mouse_type(MouseAction action) {
  switch (action) {
    case MouseAction::Moved:
      return "mouseMoved";
    case MouseAction::Pressed:
      return "mousePressed";
    case MouseAction::Released:
      return "mouseReleased";
    case MouseAction::Wheel:
      return "mouseWheel";
  }
  // The switch has no default, so a compiler can warn about an enumerator left out; this line
  // answers for a value outside the enumeration.
  return "mouseMoved";
}

const char* button_name(MouseButton button) {
  switch (button) {
    case MouseButton::None:
      return "none";
    case MouseButton::Left:
      return "left";
    case MouseButton::Middle:
      return "middle";
    case MouseButton::Right:
      return "right";
    case MouseButton::Back:
      return "back";
    case MouseButton::Forward:
      return "forward";
  }
  return "none";
}

const char* key_type(KeyAction action) {
  switch (action) {
    case KeyAction::RawKeyDown:
      return "rawKeyDown";
    case KeyAction::Char:
      return "char";
    case KeyAction::KeyUp:
      return "keyUp";
  }
  return "rawKeyDown";
}

}  // namespace

nlohmann::json cdp_mouse_params(const PaneMouseEvent& event) {
  // A braced list of pairs that each start with a string becomes a JSON object, not an array.
  nlohmann::json params = {
      {"type", mouse_type(event.action)},
      {"x", event.x},
      {"y", event.y},
      {"modifiers", event.modifiers},
      {"buttons", event.buttons},
      {"button", button_name(event.button)},
      {"pointerType", "mouse"},
  };
  // Moves and wheel steps carry no click count, and the deltas below go only with wheel events.
  if (event.action == MouseAction::Pressed || event.action == MouseAction::Released) {
    params["clickCount"] = event.click_count;
  }
  if (event.action == MouseAction::Wheel) {
    params["deltaX"] = event.delta_x;
    params["deltaY"] = event.delta_y;
  }
  return params;
}

nlohmann::json cdp_key_params(const PaneKeyEvent& event) {
  nlohmann::json params = {
      {"type", key_type(event.action)},
      {"modifiers", event.modifiers},
      {"windowsVirtualKeyCode", event.windows_key_code},
      {"nativeVirtualKeyCode", event.native_key_code},
      {"autoRepeat", event.auto_repeat},
      {"isKeypad", event.is_keypad},
  };
  // An unknown key or code is left out of the parameters rather than sent as an empty string.
  if (!event.key.empty()) params["key"] = event.key;
  if (!event.code.empty()) params["code"] = event.code;
  // Text goes only with the char event, so a press sent as raw key down plus char types its
  // character once.
  if (event.action == KeyAction::Char) {
    params["text"] = event.text;
    params["unmodifiedText"] = event.text;
  }
  return params;
}

nlohmann::json cdp_insert_text_params(const PaneTextCommit& commit) {
  // The double braces matter: the inner pair is one member of the object, while a single pair of
  // braces would make an array of two strings.
  return {{"text", commit.text}};
}

}  // namespace tavolen::app::panes
