/*
 * Turns one input event into the DevTools method name and parameters that replay it in a page. The
 * event is a variant: moves and button events become mouse messages, and what is left is a key
 * event. Moves and keys pass their flags through cdp_modifiers, and keys also go through dom_key
 * for the names a page reads. Nothing is stored between calls, so a press and its release are
 * separate messages whose order is up to the caller.
 */
#include "app/chromium/cdp_input.h"

#include <string_view>

#include "base/utf8.h"

namespace tavolen::app::chromium {

namespace {

std::string utf8_of(char16_t unit) {
  std::string out;
  base::append_utf8(out, unit);
  return out;
}

// The DOM key and code of a key event, so that pages reading
// KeyboardEvent.key and .code see the key they expect.
struct DomKey {
  // Empty means unknown, and the message then leaves the member out.
  std::string key;
  std::string code;
};

// Named keys are matched on the key code before the character is looked at, so Enter with
// character 13 gives "Enter" and not a carriage return.
DomKey dom_key(const KeyEvent& event) {
  switch (event.key_code) {
    case 13:
      return {"Enter", "Enter"};
    case 9:
      return {"Tab", "Tab"};
    case 8:
      return {"Backspace", "Backspace"};
    case 46:
      return {"Delete", "Delete"};
    case 27:
      return {"Escape", "Escape"};
    case 38:
      return {"ArrowUp", "ArrowUp"};
    case 40:
      return {"ArrowDown", "ArrowDown"};
    case 37:
      return {"ArrowLeft", "ArrowLeft"};
    case 39:
      return {"ArrowRight", "ArrowRight"};
    case 36:
      return {"Home", "Home"};
    case 35:
      return {"End", "End"};
    case 33:
      return {"PageUp", "PageUp"};
    case 34:
      return {"PageDown", "PageDown"};
    case 32:
      return {" ", "Space"};
    default:
      break;
  }
  DomKey key;
  if (event.character != 0) key.key = utf8_of(event.character);
  // Letter key codes are the capitals whatever was typed: character 'a' with code 65 gives key "a"
  // and code "KeyA".
  if (event.key_code >= 'A' && event.key_code <= 'Z') {
    key.code = std::string("Key") + static_cast<char>(event.key_code);
  } else if (event.key_code >= '0' && event.key_code <= '9') {
    key.code = std::string("Digit") + static_cast<char>(event.key_code);
  }
  return key;
}

}  // namespace

std::uint32_t cdp_modifiers(std::uint32_t flags, CommandKey command) {
  std::uint32_t modifiers = 0;
  if (flags & kAltDown) modifiers |= kCdpAlt;
  if (flags & kControlDown) modifiers |= kCdpCtrl;
  // Sent as Ctrl, Command sets the same bit as Control, so both held together still give 2.
  if (flags & kCommandDown) modifiers |= command == CommandKey::AsControl ? kCdpCtrl : kCdpMeta;
  if (flags & kShiftDown) modifiers |= kCdpShift;
  return modifiers;
}

CdpMessage cdp_input_message(const HostInputEvent& event, CommandKey command) {
  using nlohmann::json;
  if (const auto* move = std::get_if<MouseMoveEvent>(&event)) {
    json params = {{"type", "mouseMoved"}, {"x", move->x},
                   {"y", move->y},         {"modifiers", cdp_modifiers(move->modifiers, command)},
                   {"button", "none"},     {"buttons", 0}};
    // A move with a button held is a drag: the page sees the button down.
    if (move->modifiers & kLeftMouseButton) {
      // Left wins when both button flags are set.
      params["button"] = "left";
      params["buttons"] = 1;
    } else if (move->modifiers & kRightMouseButton) {
      params["button"] = "right";
      params["buttons"] = 2;
    }
    return {"Input.dispatchMouseEvent", std::move(params)};
  }
  if (const auto* press = std::get_if<MouseButtonEvent>(&event)) {
    // The buttons still down after the event: a release reports 0, while its button member names
    // the one let go.
    const int held = press->up ? 0 : (press->right ? 2 : 1);
    return {"Input.dispatchMouseEvent",
            {{"type", press->up ? "mouseReleased" : "mousePressed"},
             {"x", press->x},
             {"y", press->y},
             {"modifiers", 0},
             {"button", press->right ? "right" : "left"},
             {"buttons", held},
             {"clickCount", press->click_count}}};
  }
  // std::get throws if the event holds another alternative, so a new event type needs its own
  // branch above.
  const auto& key = std::get<KeyEvent>(event);
  const auto dom = dom_key(key);
  json params = {{"modifiers", cdp_modifiers(key.modifiers, command)}};
  if (!dom.key.empty()) params["key"] = dom.key;
  if (!dom.code.empty()) params["code"] = dom.code;
  switch (key.kind) {
    case KeyKind::Down:
      // The raw form carries no text; typed text comes with the Char event.
      params["type"] = "rawKeyDown";
      params["windowsVirtualKeyCode"] = key.key_code;
      params["nativeVirtualKeyCode"] = key.key_code;
      break;
    case KeyKind::Char:
      params["type"] = "char";
      // For Enter this is the carriage return itself, though the key member holds the name.
      params["text"] = utf8_of(key.character);
      params["unmodifiedText"] = utf8_of(key.character);
      params["windowsVirtualKeyCode"] = key.key_code;
      break;
    case KeyKind::Up:
      params["type"] = "keyUp";
      params["windowsVirtualKeyCode"] = key.key_code;
      params["nativeVirtualKeyCode"] = key.key_code;
      break;
  }
  return {"Input.dispatchKeyEvent", std::move(params)};
}

}  // namespace tavolen::app::chromium
