#pragma once

// Input events as DevTools messages: "Input.dispatchMouseEvent" and
// "Input.dispatchKeyEvent" (rawKeyDown, char, keyUp). The simulated input of
// the engine (input_events.h) and the pane's own mouse and key events (from
// GTK, already in DevTools terms) both end here.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "app/chromium/input_events.h"

namespace tavolen::app::chromium {

// DevTools modifier bits.
inline constexpr std::uint32_t kCdpAlt = 1;
inline constexpr std::uint32_t kCdpCtrl = 2;
inline constexpr std::uint32_t kCdpMeta = 4;
inline constexpr std::uint32_t kCdpShift = 8;

// How the command key (⌘: "cmd", "command", "meta") reaches the page. On
// Linux the shortcuts a page knows are Ctrl's, so by default it is sent as
// Ctrl; AsMeta keeps the Meta key.
enum class CommandKey { AsControl, AsMeta };

// The embedding's modifier flags (input_events.h) as DevTools modifiers.
std::uint32_t cdp_modifiers(std::uint32_t flags, CommandKey command = CommandKey::AsControl);

struct CdpMessage {
  std::string method;
  nlohmann::json params;
  friend bool operator==(const CdpMessage&, const CdpMessage&) = default;
};

// One low-level event as the message that delivers it.
CdpMessage cdp_input_message(const HostInputEvent& event,
                             CommandKey command = CommandKey::AsControl);

// A mouse event of the pane (GTK's), in DevTools terms: type "mousePressed",
// "mouseReleased", "mouseMoved" or "mouseWheel"; x and y in CSS pixels of
// the page; button "none", "left", "middle", "right", "back" or "forward";
// buttons the bit set of buttons held (1 left, 2 right, 4 middle);
// modifiers in DevTools bits.
struct PaneMouseEvent {
  std::string type = "mouseMoved";
  double x = 0;
  double y = 0;
  std::string button = "none";
  int buttons = 0;
  int click_count = 0;
  std::uint32_t modifiers = 0;
  double delta_x = 0;  // "mouseWheel" only, in CSS pixels
  double delta_y = 0;
};
nlohmann::json to_json(const PaneMouseEvent& event);

// A key event of the pane: type "rawKeyDown", "keyUp" or "char"; the DOM
// key and code ("a", "KeyA"), the text a char event inserts, the Windows and
// native key codes.
struct PaneKeyEvent {
  std::string type = "rawKeyDown";
  std::uint32_t modifiers = 0;
  std::string key;
  std::string code;
  std::string text;
  std::string unmodified_text;
  int windows_virtual_key_code = 0;
  int native_virtual_key_code = 0;
  bool auto_repeat = false;
};
nlohmann::json to_json(const PaneKeyEvent& event);

}  // namespace tavolen::app::chromium
