/*
 * Turns simulated user input into flat lists of mouse and key events. os_input_events picks the
 * path by the kind of input: chords go to chord_events, typed and pasted text to text_events,
 * clicks to the click helper, while draw_events builds a stroke from its points. Both key paths
 * end in press_key, which fixes the order of down, char and up, and coordinates go through
 * round_coordinate. The functions share no mutable state, so they can be called in any order; a
 * chord that doesn't parse is the one failure reported.
 */
#include "app/chromium/input_events.h"

#include <unicode/uchar.h>

#include <cmath>
#include <optional>

#include "base/utf8.h"

namespace tavolen::app::chromium {

namespace {

// A `character` of 0 marks a key that produces no text; chord_events then leaves out the char
// event.
struct NamedKey {
  std::string_view name;
  int key_code;
  char16_t character;
};

// Names must be lower case here, because the lookup compares them with a lower-cased key name.
// Aliases repeat the same values.
constexpr NamedKey kNamedKeys[] = {
    {"enter", 13, 13},   {"return", 13, 13},    {"tab", 9, 9},   {"space", 32, 32},
    {"backspace", 8, 0}, {"delete", 46, 0},     {"del", 46, 0},  {"forwarddelete", 46, 0},
    {"escape", 27, 0},   {"esc", 27, 0},        {"up", 38, 0},   {"arrowup", 38, 0},
    {"down", 40, 0},     {"arrowdown", 40, 0},  {"left", 37, 0}, {"arrowleft", 37, 0},
    {"right", 39, 0},    {"arrowright", 39, 0}, {"home", 36, 0}, {"end", 35, 0},
    {"pageup", 33, 0},   {"pagedown", 34, 0},
};

// Changes A to Z only, independent of the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The key code of a character: its capital for an ASCII letter, itself for
// a digit, 0 otherwise.
int character_key_code(char32_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c);
  if (c >= '0' && c <= '9') return static_cast<int>(c);
  return 0;
}

// The one code point of `text`, when it is exactly one well-formed one.
std::optional<char32_t> single_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto step = base::utf8_decode_at(text, 0);
  // The decoded step must cover the whole text: "Ab" decodes to a step of length 1 out of 2 bytes
  // and is refused.
  if (step.code_point < 0 || step.length != text.size()) return std::nullopt;
  return static_cast<char32_t>(step.code_point);
}

// Appends one full key press. The char event, when wanted, has to sit between down and up, and all
// of them carry the same character, code and modifiers.
void press_key(std::vector<HostInputEvent>& events, int key_code, char16_t character,
               std::uint32_t modifiers, bool with_char) {
  events.push_back(KeyEvent{KeyKind::Down, character, key_code, modifiers});
  if (with_char) events.push_back(KeyEvent{KeyKind::Char, character, key_code, modifiers});
  events.push_back(KeyEvent{KeyKind::Up, character, key_code, modifiers});
}

// Moves to the point once, then presses and releases with a rising click count: a count of 2 gives
// press 1, release 1, press 2, release 2, which is how a double click is told from two single
// ones.
void click(std::vector<HostInputEvent>& events, int x, int y, bool right, int count) {
  events.push_back(MouseMoveEvent{x, y, 0});
  for (int i = 1; i <= count; ++i) {
    events.push_back(MouseButtonEvent{right, false, x, y, i});
    events.push_back(MouseButtonEvent{right, true, x, y, i});
  }
}

}  // namespace

int round_coordinate(double value) {
  // Out of range or not a number: the nearest end, or 0 (the page ignores
  // such a point either way, and the conversion must stay defined).
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  // Written as a subtraction because 2147483648 doesn't fit in an int, so the lowest int has no
  // direct literal.
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(std::lround(value));
}

// Splits at each plus sign; the last piece is the key and the ones before it are modifiers.
// Modifiers are checked first, so a chord with both a bad modifier and a bad key reports the
// modifier.
std::expected<std::vector<HostInputEvent>, base::Error> chord_events(std::string_view spec) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto plus = spec.find('+', start);
    if (plus == std::string_view::npos) {
      // The tail is stored even when empty, so `pieces` is never empty and back() below is valid.
      // "ctrl+" gives "ctrl" and an empty key name.
      pieces.push_back(spec.substr(start));
      break;
    }
    pieces.push_back(spec.substr(start, plus - start));
    start = plus + 1;
  }
  const std::string_view key_name = pieces.back();
  pieces.pop_back();

  std::uint32_t modifiers = 0;
  for (const auto piece : pieces) {
    const auto modifier = ascii_lower(piece);
    if (modifier == "cmd" || modifier == "command" || modifier == "meta") {
      modifiers |= kCommandDown;
    } else if (modifier == "ctrl" || modifier == "control") {
      modifiers |= kControlDown;
    } else if (modifier == "alt" || modifier == "option") {
      modifiers |= kAltDown;
    } else if (modifier == "shift") {
      modifiers |= kShiftDown;
    } else {
      return std::unexpected(base::Error::invalid_params("unknown modifier: " + modifier));
    }
  }

  int key_code = 0;
  char16_t character = 0;
  bool found = false;
  const auto lower_name = ascii_lower(key_name);
  for (const auto& named : kNamedKeys) {
    if (named.name == lower_name) {
      key_code = named.key_code;
      character = named.character;
      found = true;
      break;
    }
  }
  if (!found) {
    const auto single = single_code_point(key_name);
    // A KeyEvent holds one UTF-16 unit, so a character above U+FFFF can't be represented and is
    // reported as unknown.
    if (!single || *single > 0xFFFF) {
      return std::unexpected(base::Error::invalid_params("unknown key: " + std::string(key_name)));
    }
    // Case in the spec doesn't imply shift: "A" and "a" both become 'a' with key code 65.
    const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(*single)));
    key_code = character_key_code(lower);
    character = static_cast<char16_t>(lower);
  }

  // Shift raises ASCII letters only and leaves the key code alone. "shift+7" keeps the character
  // '7', since no keyboard layout is consulted.
  if ((modifiers & kShiftDown) && character >= 'a' && character <= 'z') {
    character = static_cast<char16_t>(character - 'a' + 'A');
  }
  // Command, alt and control turn the press into a shortcut that enters no text. Shift alone keeps
  // the char event.
  const bool with_char =
      character != 0 && (modifiers & (kCommandDown | kAltDown | kControlDown)) == 0;
  std::vector<HostInputEvent> events;
  press_key(events, key_code, character, modifiers, with_char);
  return events;
}

std::vector<HostInputEvent> text_events(std::string_view text) {
  std::vector<HostInputEvent> events;
  for (std::size_t at = 0; at < text.size();) {
    const auto step = base::utf8_decode_at(text, at);
    // A step of length 0 still moves on by one byte, otherwise the loop would never end.
    at += step.length == 0 ? 1 : step.length;
    // Malformed bytes decode to a negative code point and are dropped. Skipping the carriage
    // return makes "\r\n" a single Enter.
    if (step.code_point < 0 || step.code_point > 0xFFFF || step.code_point == '\r') continue;
    const auto c = static_cast<char32_t>(step.code_point);
    if (c == '\t') {
      press_key(events, 9, 9, 0, true);
    } else if (c == '\n') {
      press_key(events, 13, 13, 0, true);
    } else {
      // Capitals are sent without a shift flag: 'Z' goes out as character 'Z', code 90, modifiers
      // 0.
      press_key(events, character_key_code(c), static_cast<char16_t>(c), 0, true);
    }
  }
  return events;
}

// Only the chord path can fail. Chords and typed text ignore the point.
std::expected<std::vector<HostInputEvent>, base::Error> os_input_events(
    const browser::OsInput& input, double x, double y) {
  const int px = round_coordinate(x);
  const int py = round_coordinate(y);
  std::vector<HostInputEvent> events;
  if (const auto* move = std::get_if<browser::MoveInput>(&input)) {
    (void)move;
    events.push_back(MouseMoveEvent{px, py, 0});
  } else if (const auto* press = std::get_if<browser::ClickInput>(&input)) {
    // Button 2 is the right one and any other number counts as left.
    click(events, px, py, press->button == 2, press->count == 0 ? 1 : press->count);
  } else if (const auto* key = std::get_if<browser::KeyInput>(&input)) {
    return chord_events(key->spec);
  } else if (const auto* typed = std::get_if<browser::TypeInput>(&input)) {
    return text_events(typed->text);
  } else if (const auto* paste = std::get_if<browser::PasteInput>(&input)) {
    // A point with neither coordinate above zero means no target, so the text is typed without a
    // click. The test uses the unrounded values: x = 0.3 still clicks, at 0.
    if (x > 0 || y > 0) click(events, px, py, false, 1);
    auto keys = text_events(paste->text);
    events.insert(events.end(), keys.begin(), keys.end());
  }
  return events;
}

std::vector<HostInputEvent> draw_events(const std::vector<browser::DrawPoint>& points,
                                        std::uint8_t button) {
  std::vector<HostInputEvent> events;
  if (points.empty()) return events;
  const bool right = button == 2;
  // The moves carry the held button as a flag, which marks them as a drag rather than plain
  // movement.
  const std::uint32_t held = right ? kRightMouseButton : kLeftMouseButton;
  const int x0 = round_coordinate(points.front().x);
  const int y0 = round_coordinate(points.front().y);
  events.push_back(MouseMoveEvent{x0, y0, 0});
  events.push_back(MouseButtonEvent{right, false, x0, y0, 1});
  // Starts at 1 because the press has already used the first point. With a single point the loop
  // is skipped, and the release lands where the press did.
  for (std::size_t i = 1; i < points.size(); ++i) {
    events.push_back(
        MouseMoveEvent{round_coordinate(points[i].x), round_coordinate(points[i].y), held});
  }
  events.push_back(MouseButtonEvent{right, true, round_coordinate(points.back().x),
                                    round_coordinate(points.back().y), 1});
  return events;
}

nlohmann::json os_input_result(const browser::OsInput& input) {
  nlohmann::json result = {{"ok", true}, {"trusted", true}};
  if (const auto* key = std::get_if<browser::KeyInput>(&input)) result["key"] = key->spec;
  if (std::holds_alternative<browser::PasteInput>(input)) result["pasted"] = true;
  return result;
}

nlohmann::json draw_result(std::size_t points) {
  return {{"ok", true}, {"trusted", true}, {"points", points}};
}

}  // namespace tavolen::app::chromium
