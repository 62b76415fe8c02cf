/*
 * Translates GTK input into the values that pane mouse and key events carry: modifier and button
 * bits, Windows key codes, DOM key names and codes, and click counts. Two constant tables back the
 * key lookups, one by keyval (what the layout makes of a key) and one by hardware code (where the
 * key sits). key_events() joins these lookups into the events for one press or release.
 * ClickCounter alone keeps state between calls, so its press() must see the presses in order.
 */
#include "app/panes/input_translation.h"

#include <gdk/gdk.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace tavolen::app::panes {

namespace {

// Ties a keyval to its Windows code and, where it has one, its DOM name. With a null name
// dom_key() goes on to the keyval's character: GDK_KEY_exclam has code 0x31, the same as the digit
// 1, but its key value is "!".
struct NamedKey {
  unsigned keyval;
  int code;
  const char* name;  // the DOM key value; nullptr for a key that types its character
};

// Keys that the letter and digit rules below do not cover. Windows key codes
// as in the "VK_" constants; symbols take the code of their key on a US
// keyboard, shifted or not.
constexpr auto kNamedKeys = std::to_array<NamedKey>({
    {GDK_KEY_BackSpace, 0x08, "Backspace"},
    {GDK_KEY_Tab, 0x09, "Tab"},
    {GDK_KEY_ISO_Left_Tab, 0x09, "Tab"},
    {GDK_KEY_KP_Tab, 0x09, "Tab"},
    {GDK_KEY_Clear, 0x0C, "Clear"},
    {GDK_KEY_Return, 0x0D, "Enter"},
    {GDK_KEY_KP_Enter, 0x0D, "Enter"},
    {GDK_KEY_ISO_Enter, 0x0D, "Enter"},
    {GDK_KEY_Shift_L, 0x10, "Shift"},
    {GDK_KEY_Shift_R, 0x10, "Shift"},
    {GDK_KEY_Control_L, 0x11, "Control"},
    {GDK_KEY_Control_R, 0x11, "Control"},
    {GDK_KEY_Alt_L, 0x12, "Alt"},
    {GDK_KEY_Alt_R, 0x12, "Alt"},
    {GDK_KEY_ISO_Level3_Shift, 0x12, "AltGraph"},
    {GDK_KEY_Pause, 0x13, "Pause"},
    {GDK_KEY_Caps_Lock, 0x14, "CapsLock"},
    {GDK_KEY_Escape, 0x1B, "Escape"},
    {GDK_KEY_space, 0x20, nullptr},
    {GDK_KEY_KP_Space, 0x20, nullptr},
    {GDK_KEY_Page_Up, 0x21, "PageUp"},
    {GDK_KEY_KP_Page_Up, 0x21, "PageUp"},
    {GDK_KEY_Page_Down, 0x22, "PageDown"},
    {GDK_KEY_KP_Page_Down, 0x22, "PageDown"},
    {GDK_KEY_End, 0x23, "End"},
    {GDK_KEY_KP_End, 0x23, "End"},
    {GDK_KEY_Home, 0x24, "Home"},
    {GDK_KEY_KP_Home, 0x24, "Home"},
    {GDK_KEY_Left, 0x25, "ArrowLeft"},
    {GDK_KEY_KP_Left, 0x25, "ArrowLeft"},
    {GDK_KEY_Up, 0x26, "ArrowUp"},
    {GDK_KEY_KP_Up, 0x26, "ArrowUp"},
    {GDK_KEY_Right, 0x27, "ArrowRight"},
    {GDK_KEY_KP_Right, 0x27, "ArrowRight"},
    {GDK_KEY_Down, 0x28, "ArrowDown"},
    {GDK_KEY_KP_Down, 0x28, "ArrowDown"},
    {GDK_KEY_Print, 0x2C, "PrintScreen"},
    {GDK_KEY_Insert, 0x2D, "Insert"},
    {GDK_KEY_KP_Insert, 0x2D, "Insert"},
    {GDK_KEY_Delete, 0x2E, "Delete"},
    {GDK_KEY_KP_Delete, 0x2E, "Delete"},
    {GDK_KEY_parenright, 0x30, nullptr},
    {GDK_KEY_exclam, 0x31, nullptr},
    {GDK_KEY_at, 0x32, nullptr},
    {GDK_KEY_numbersign, 0x33, nullptr},
    {GDK_KEY_dollar, 0x34, nullptr},
    {GDK_KEY_percent, 0x35, nullptr},
    {GDK_KEY_asciicircum, 0x36, nullptr},
    {GDK_KEY_ampersand, 0x37, nullptr},
    {GDK_KEY_asterisk, 0x38, nullptr},
    {GDK_KEY_parenleft, 0x39, nullptr},
    {GDK_KEY_Super_L, 0x5B, "Meta"},
    {GDK_KEY_Meta_L, 0x5B, "Meta"},
    {GDK_KEY_Super_R, 0x5C, "Meta"},
    {GDK_KEY_Meta_R, 0x5C, "Meta"},
    {GDK_KEY_Menu, 0x5D, "ContextMenu"},
    {GDK_KEY_KP_Multiply, 0x6A, nullptr},
    {GDK_KEY_KP_Add, 0x6B, nullptr},
    {GDK_KEY_KP_Separator, 0x6C, nullptr},
    {GDK_KEY_KP_Subtract, 0x6D, nullptr},
    {GDK_KEY_KP_Decimal, 0x6E, nullptr},
    {GDK_KEY_KP_Divide, 0x6F, nullptr},
    {GDK_KEY_Num_Lock, 0x90, "NumLock"},
    {GDK_KEY_Scroll_Lock, 0x91, "ScrollLock"},
    {GDK_KEY_semicolon, 0xBA, nullptr},
    {GDK_KEY_colon, 0xBA, nullptr},
    {GDK_KEY_equal, 0xBB, nullptr},
    {GDK_KEY_plus, 0xBB, nullptr},
    {GDK_KEY_comma, 0xBC, nullptr},
    {GDK_KEY_less, 0xBC, nullptr},
    {GDK_KEY_minus, 0xBD, nullptr},
    {GDK_KEY_underscore, 0xBD, nullptr},
    {GDK_KEY_period, 0xBE, nullptr},
    {GDK_KEY_greater, 0xBE, nullptr},
    {GDK_KEY_slash, 0xBF, nullptr},
    {GDK_KEY_question, 0xBF, nullptr},
    {GDK_KEY_grave, 0xC0, nullptr},
    {GDK_KEY_asciitilde, 0xC0, nullptr},
    {GDK_KEY_bracketleft, 0xDB, nullptr},
    {GDK_KEY_braceleft, 0xDB, nullptr},
    {GDK_KEY_backslash, 0xDC, nullptr},
    {GDK_KEY_bar, 0xDC, nullptr},
    {GDK_KEY_bracketright, 0xDD, nullptr},
    {GDK_KEY_braceright, 0xDD, nullptr},
    {GDK_KEY_apostrophe, 0xDE, nullptr},
    {GDK_KEY_quotedbl, 0xDE, nullptr},
});

// Describes a key by its position, whatever layout is active. dom_code() reports the code field,
// while key_events() uses us_keyval to find a Windows code when the layout's own keyval has none.
struct PhysicalKey {
  unsigned evdev;      // the kernel's key code; the X server's is 8 more
  const char* code;    // the DOM code
  unsigned us_keyval;  // what the key gives on a US keyboard, unshifted
};

// The keys of a full-size PC keyboard.
constexpr auto kPhysicalKeys = std::to_array<PhysicalKey>({
    {1, "Escape", GDK_KEY_Escape},
    {2, "Digit1", GDK_KEY_1},
    {3, "Digit2", GDK_KEY_2},
    {4, "Digit3", GDK_KEY_3},
    {5, "Digit4", GDK_KEY_4},
    {6, "Digit5", GDK_KEY_5},
    {7, "Digit6", GDK_KEY_6},
    {8, "Digit7", GDK_KEY_7},
    {9, "Digit8", GDK_KEY_8},
    {10, "Digit9", GDK_KEY_9},
    {11, "Digit0", GDK_KEY_0},
    {12, "Minus", GDK_KEY_minus},
    {13, "Equal", GDK_KEY_equal},
    {14, "Backspace", GDK_KEY_BackSpace},
    {15, "Tab", GDK_KEY_Tab},
    {16, "KeyQ", GDK_KEY_q},
    {17, "KeyW", GDK_KEY_w},
    {18, "KeyE", GDK_KEY_e},
    {19, "KeyR", GDK_KEY_r},
    {20, "KeyT", GDK_KEY_t},
    {21, "KeyY", GDK_KEY_y},
    {22, "KeyU", GDK_KEY_u},
    {23, "KeyI", GDK_KEY_i},
    {24, "KeyO", GDK_KEY_o},
    {25, "KeyP", GDK_KEY_p},
    {26, "BracketLeft", GDK_KEY_bracketleft},
    {27, "BracketRight", GDK_KEY_bracketright},
    {28, "Enter", GDK_KEY_Return},
    {29, "ControlLeft", GDK_KEY_Control_L},
    {30, "KeyA", GDK_KEY_a},
    {31, "KeyS", GDK_KEY_s},
    {32, "KeyD", GDK_KEY_d},
    {33, "KeyF", GDK_KEY_f},
    {34, "KeyG", GDK_KEY_g},
    {35, "KeyH", GDK_KEY_h},
    {36, "KeyJ", GDK_KEY_j},
    {37, "KeyK", GDK_KEY_k},
    {38, "KeyL", GDK_KEY_l},
    {39, "Semicolon", GDK_KEY_semicolon},
    {40, "Quote", GDK_KEY_apostrophe},
    {41, "Backquote", GDK_KEY_grave},
    {42, "ShiftLeft", GDK_KEY_Shift_L},
    {43, "Backslash", GDK_KEY_backslash},
    {44, "KeyZ", GDK_KEY_z},
    {45, "KeyX", GDK_KEY_x},
    {46, "KeyC", GDK_KEY_c},
    {47, "KeyV", GDK_KEY_v},
    {48, "KeyB", GDK_KEY_b},
    {49, "KeyN", GDK_KEY_n},
    {50, "KeyM", GDK_KEY_m},
    {51, "Comma", GDK_KEY_comma},
    {52, "Period", GDK_KEY_period},
    {53, "Slash", GDK_KEY_slash},
    {54, "ShiftRight", GDK_KEY_Shift_R},
    {55, "NumpadMultiply", GDK_KEY_KP_Multiply},
    {56, "AltLeft", GDK_KEY_Alt_L},
    {57, "Space", GDK_KEY_space},
    {58, "CapsLock", GDK_KEY_Caps_Lock},
    {59, "F1", GDK_KEY_F1},
    {60, "F2", GDK_KEY_F2},
    {61, "F3", GDK_KEY_F3},
    {62, "F4", GDK_KEY_F4},
    {63, "F5", GDK_KEY_F5},
    {64, "F6", GDK_KEY_F6},
    {65, "F7", GDK_KEY_F7},
    {66, "F8", GDK_KEY_F8},
    {67, "F9", GDK_KEY_F9},
    {68, "F10", GDK_KEY_F10},
    {69, "NumLock", GDK_KEY_Num_Lock},
    {70, "ScrollLock", GDK_KEY_Scroll_Lock},
    {71, "Numpad7", GDK_KEY_KP_7},
    {72, "Numpad8", GDK_KEY_KP_8},
    {73, "Numpad9", GDK_KEY_KP_9},
    {74, "NumpadSubtract", GDK_KEY_KP_Subtract},
    {75, "Numpad4", GDK_KEY_KP_4},
    {76, "Numpad5", GDK_KEY_KP_5},
    {77, "Numpad6", GDK_KEY_KP_6},
    {78, "NumpadAdd", GDK_KEY_KP_Add},
    {79, "Numpad1", GDK_KEY_KP_1},
    {80, "Numpad2", GDK_KEY_KP_2},
    {81, "Numpad3", GDK_KEY_KP_3},
    {82, "Numpad0", GDK_KEY_KP_0},
    {83, "NumpadDecimal", GDK_KEY_KP_Decimal},
    {86, "IntlBackslash", GDK_KEY_backslash},
    {87, "F11", GDK_KEY_F11},
    {88, "F12", GDK_KEY_F12},
    {96, "NumpadEnter", GDK_KEY_KP_Enter},
    {97, "ControlRight", GDK_KEY_Control_R},
    {98, "NumpadDivide", GDK_KEY_KP_Divide},
    {99, "PrintScreen", GDK_KEY_Print},
    {100, "AltRight", GDK_KEY_Alt_R},
    {102, "Home", GDK_KEY_Home},
    {103, "ArrowUp", GDK_KEY_Up},
    {104, "PageUp", GDK_KEY_Page_Up},
    {105, "ArrowLeft", GDK_KEY_Left},
    {106, "ArrowRight", GDK_KEY_Right},
    {107, "End", GDK_KEY_End},
    {108, "ArrowDown", GDK_KEY_Down},
    {109, "PageDown", GDK_KEY_Page_Down},
    {110, "Insert", GDK_KEY_Insert},
    {111, "Delete", GDK_KEY_Delete},
    {119, "Pause", GDK_KEY_Pause},
    {125, "MetaLeft", GDK_KEY_Super_L},
    {126, "MetaRight", GDK_KEY_Super_R},
    {127, "ContextMenu", GDK_KEY_Menu},
});

// Takes the X style code and removes the offset of 8: hardware code 24 becomes evdev 16, which is
// KeyQ. Returns null for a key outside the table, otherwise a pointer into the constant table,
// which the caller doesn't own.
const PhysicalKey* find_physical(unsigned hardware_keycode) {
  // The subtraction below is unsigned and would wrap around for these codes.
  if (hardware_keycode < 8) return nullptr;
  for (const PhysicalKey& key : kPhysicalKeys) {
    if (key.evdev == hardware_keycode - 8) return &key;
  }
  return nullptr;
}

// Null means the keyval isn't listed. That is the normal result for letters and digits, which
// windows_key_code() works out by arithmetic before it looks here.
const NamedKey* find_named(unsigned keyval) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.keyval == keyval) return &key;
  }
  return nullptr;
}

// Keypad keyvals lie together in this range, including the navigation ones such as KP_Home, so a
// keypad key still counts as one when Num Lock is off.
bool is_keypad(unsigned keyval) { return keyval >= GDK_KEY_KP_Space && keyval <= GDK_KEY_KP_9; }

std::string utf8_of(gunichar character) {
  // g_unichar_to_utf8 writes at most 6 bytes and no terminator, so the string is built from the
  // returned length.
  std::array<char, 8> buffer{};
  const int length = g_unichar_to_utf8(character, buffer.data());
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// The character a key types by itself; empty for keys that type none.
std::string typed_text(unsigned keyval) {
  // Enter and Tab are settled before the filter below, which would drop their characters, 0x0D and
  // 0x09, as control characters.
  if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter) {
    return "\r";
  }
  if (keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab) {
    return "\t";
  }
  const gunichar character = gdk_keyval_to_unicode(keyval);
  // Drops the control ranges and DEL. A keyval without a character, such as an arrow key, converts
  // to 0 and is caught by the first test, so key_events() adds no Char event for it.
  if (character < 0x20 || character == 0x7F || (character >= 0x80 && character < 0xA0)) return {};
  return utf8_of(character);
}

}  // namespace

// Builds the modifier bit set from GDK's state mask. State bits not tested here, such as Caps
// Lock, are ignored, so they can't make a key look like a shortcut.
int cdp_modifiers(unsigned gdk_state) {
  int modifiers = 0;
  if (gdk_state & GDK_MOD1_MASK) modifiers |= kModifierAlt;
  if (gdk_state & GDK_CONTROL_MASK) modifiers |= kModifierCtrl;
  // The same key can show up as Super, Meta or Mod4 depending on the keyboard mapping, so all
  // three set the one Meta bit.
  if (gdk_state & (GDK_SUPER_MASK | GDK_META_MASK | GDK_MOD4_MASK)) modifiers |= kModifierMeta;
  if (gdk_state & GDK_SHIFT_MASK) modifiers |= kModifierShift;
  return modifiers;
}

// Gives the set of buttons held down, unlike mouse_button(), which names a single one. GDK numbers
// the middle button 2 and the right button 3.
int cdp_buttons(unsigned gdk_state) {
  int buttons = 0;
  if (gdk_state & GDK_BUTTON1_MASK) buttons |= kButtonsLeft;
  if (gdk_state & GDK_BUTTON3_MASK) buttons |= kButtonsRight;
  if (gdk_state & GDK_BUTTON2_MASK) buttons |= kButtonsMiddle;
  return buttons;
}

// Both cases of a letter give the code of the capital: GDK_KEY_q is 16 past GDK_KEY_a, so the
// result is 'A' + 16 = 'Q' (0x51). A result of 0 means no code is known, and key_events() relies
// on that to try the key's position instead.
int windows_key_code(unsigned keyval) {
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + static_cast<int>(keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + static_cast<int>(keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + static_cast<int>(keyval - GDK_KEY_0);
  // Keypad digits have their own codes, apart from the main row: KP_5 gives 0x65, while 5 gives
  // 0x35.
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) {
    return 0x60 + static_cast<int>(keyval - GDK_KEY_KP_0);
  }
  // The function keys run on without gaps on both sides, so F5 gives 0x70 + 4 = 0x74.
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) {
    return 0x70 + static_cast<int>(keyval - GDK_KEY_F1);
  }
  const NamedKey* named = find_named(keyval);
  return named ? named->code : 0;
}

// Tries function keys, then named keys, then the character itself. Unlike windows_key_code(), it
// keeps the case and the shifted symbol, so a and A give different values.
std::string dom_key(unsigned keyval) {
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) {
    return "F" + std::to_string(keyval - GDK_KEY_F1 + 1);
  }
  // Both tests matter: many table entries exist only for their code, and their null name must not
  // be turned into a string.
  if (const NamedKey* named = find_named(keyval); named && named->name) return named->name;
  const gunichar character = gdk_keyval_to_unicode(keyval);
  if (character >= 0x20 && character != 0x7F) return utf8_of(character);
  return "Unidentified";
}

// Depends only on the key's position, so the key right of Tab is KeyQ on every layout. An unlisted
// key gives an empty string.
std::string dom_code(unsigned hardware_keycode) {
  const PhysicalKey* key = find_physical(hardware_keycode);
  return key ? key->code : "";
}

// Turns one GDK key event into the events to send, in order. A release gives one KeyUp; a press
// gives RawKeyDown, followed by a Char when it types something. Pressing a on hardware code 38
// gives code KeyA and Windows code 0x41, then a Char with the text "a"; with Ctrl held only the
// RawKeyDown is returned.
std::vector<PaneKeyEvent> key_events(const GdkKeyInput& input, const std::string* text) {
  PaneKeyEvent event;
  event.windows_key_code = windows_key_code(input.keyval);
  // A layout may yield a keyval with no code of its own, such as a Cyrillic letter. The code then
  // comes from the same key on a US keyboard: the key at evdev 46 counts as C, so Ctrl+C still
  // carries 0x43.
  if (event.windows_key_code == 0) {
    if (const PhysicalKey* key = find_physical(input.hardware_keycode)) {
      event.windows_key_code = windows_key_code(key->us_keyval);
    }
  }
  event.native_key_code = static_cast<int>(input.hardware_keycode);
  event.key = dom_key(input.keyval);
  event.code = dom_code(input.hardware_keycode);
  event.modifiers = cdp_modifiers(input.state);
  event.auto_repeat = input.auto_repeat;
  event.is_keypad = is_keypad(input.keyval);
  if (!input.pressed) {
    event.action = KeyAction::KeyUp;
    return {event};
  }
  event.action = KeyAction::RawKeyDown;
  // The list takes a copy here, so the changes made to event below for the Char don't reach the
  // RawKeyDown.
  std::vector<PaneKeyEvent> events{event};
  // Shift is left out because it only picks another character. Mod5, which common X layouts use
  // for AltGr, is not read by cdp_modifiers(), so characters typed with AltGr still get their
  // Char.
  const int shortcut = kModifierCtrl | kModifierAlt | kModifierMeta;
  // A null text means the key decides what is typed. A given but empty text means nothing is
  // typed, and no Char follows.
  std::string typed = text ? *text : typed_text(input.keyval);
  if (!typed.empty() && (event.modifiers & shortcut) == 0) {
    event.action = KeyAction::Char;
    event.text = std::move(typed);
    events.push_back(std::move(event));
  }
  return events;
}

// X uses buttons 4 to 7 for scrolling, so the side buttons start at 8. Unlisted numbers become
// None.
MouseButton mouse_button(unsigned gdk_button) {
  switch (gdk_button) {
    case 1:
      return MouseButton::Left;
    case 2:
      return MouseButton::Middle;
    case 3:
      return MouseButton::Right;
    case 8:
      return MouseButton::Back;
    case 9:
      return MouseButton::Forward;
    default:
      return MouseButton::None;
  }
}

// Returns 1, 2 or 3 for a single, double or triple click. A press continues the series only if it
// has the same button and is close enough to the last one in time and place; x and y are checked
// separately, so the allowed area is a square.
int ClickCounter::press(MouseButton button, double x, double y, std::uint32_t time_ms) {
  const bool repeated = count_ > 0 && button == button_ && time_ms - time_ms_ <= interval_ms_ &&
                        std::abs(x - x_) <= distance_ && std::abs(y - y_) <= distance_;
  // A fourth quick press starts over, so fast clicking counts 1, 2, 3, 1.
  count_ = repeated && count_ < 3 ? count_ + 1 : 1;
  // Stored for every press, repeated or not, so the next one is compared with this press and not
  // with the first of the series.
  button_ = button;
  x_ = x;
  y_ = y;
  time_ms_ = time_ms;
  return count_;
}

// Gives the release the count of its press, so the second release of a double click also reports
// 2. A button other than the last one pressed reports 1, and the series is left unchanged.
int ClickCounter::release(MouseButton button) const { return button == button_ ? count_ : 1; }

}  // namespace tavolen::app::panes
