#pragma once

// Simulated input as a list of low-level events: a key chord ("cmd+a"), a
// typed text, clicks and drawn strokes. Pure, so the sequences are checked
// by table; cdp_input.h turns each event into a DevTools message.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/browser/browser_engine.h"
#include "base/error.h"

namespace tavolen::app::chromium {

// Modifier flags as the engine's callers know them (the embedding
// framework's event flags).
inline constexpr std::uint32_t kShiftDown = 2;
inline constexpr std::uint32_t kControlDown = 4;
inline constexpr std::uint32_t kAltDown = 8;
inline constexpr std::uint32_t kLeftMouseButton = 16;
inline constexpr std::uint32_t kRightMouseButton = 64;
inline constexpr std::uint32_t kCommandDown = 128;

struct MouseMoveEvent {
  int x = 0;
  int y = 0;
  std::uint32_t modifiers = 0;
  friend bool operator==(const MouseMoveEvent&, const MouseMoveEvent&) = default;
};

struct MouseButtonEvent {
  bool right = false;  // else the left button
  bool up = false;     // release, else press
  int x = 0;
  int y = 0;
  int click_count = 1;
  friend bool operator==(const MouseButtonEvent&, const MouseButtonEvent&) = default;
};

enum class KeyKind { Down, Char, Up };

struct KeyEvent {
  KeyKind kind = KeyKind::Down;
  char16_t character = 0;  // one UTF-16 code unit; 0 for keys without one
  int key_code = 0;        // the Windows virtual key code
  std::uint32_t modifiers = 0;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

using HostInputEvent = std::variant<MouseMoveEvent, MouseButtonEvent, KeyEvent>;

// Rounds a viewport coordinate to the nearest integer, halves away from zero.
int round_coordinate(double value);

// A chord: modifiers and a key name joined by "+". Fails (InvalidParams)
// with "unknown modifier: " + the modifier (lower-cased) or "unknown key: " +
// the key name (as given).
std::expected<std::vector<HostInputEvent>, base::Error> chord_events(std::string_view spec);

// Key down, char and key up per character of `text`: a tab and a line feed
// are Tab and Enter, carriage returns and characters above U+FFFF are
// skipped.
std::vector<HostInputEvent> text_events(std::string_view text);

// The events of one simulated input at (x, y), or the chord's error.
std::expected<std::vector<HostInputEvent>, base::Error> os_input_events(
    const browser::OsInput& input, double x, double y);

// Press at the first point, drag through the rest with the button held,
// release at the last. No points, no events.
std::vector<HostInputEvent> draw_events(const std::vector<browser::DrawPoint>& points,
                                        std::uint8_t button);

// The answer of an input that reached the page: {"ok": true, "trusted":
// true} with "key" (the chord as given) or "pasted": true.
nlohmann::json os_input_result(const browser::OsInput& input);
// The same for a drawn stroke, with "points".
nlohmann::json draw_result(std::size_t points);

}  // namespace tavolen::app::chromium
