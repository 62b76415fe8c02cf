#include "app/panes/input_translation.h"

#include <gdk/gdk.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace tavolen::app::panes {

namespace {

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

const NamedKey* find_named(unsigned keyval) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.keyval == keyval) return &key;
  }
  return nullptr;
}

bool is_keypad(unsigned keyval) { return keyval >= GDK_KEY_KP_Space && keyval <= GDK_KEY_KP_9; }

std::string utf8_of(gunichar character) {
  std::array<char, 8> buffer{};
  const int length = g_unichar_to_utf8(character, buffer.data());
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// The character a key types by itself; empty for keys that type none.
std::string typed_text(unsigned keyval) {
  if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter) {
    return "\r";
  }
  if (keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab) {
    return "\t";
  }
  const gunichar character = gdk_keyval_to_unicode(keyval);
  if (character < 0x20 || character == 0x7F || (character >= 0x80 && character < 0xA0)) return {};
  return utf8_of(character);
}

}  // namespace

int cdp_modifiers(unsigned gdk_state) {
  int modifiers = 0;
  if (gdk_state & GDK_MOD1_MASK) modifiers |= kModifierAlt;
  if (gdk_state & GDK_CONTROL_MASK) modifiers |= kModifierCtrl;
  if (gdk_state & (GDK_SUPER_MASK | GDK_META_MASK | GDK_MOD4_MASK)) modifiers |= kModifierMeta;
  if (gdk_state & GDK_SHIFT_MASK) modifiers |= kModifierShift;
  return modifiers;
}

int cdp_buttons(unsigned gdk_state) {
  int buttons = 0;
  if (gdk_state & GDK_BUTTON1_MASK) buttons |= kButtonsLeft;
  if (gdk_state & GDK_BUTTON3_MASK) buttons |= kButtonsRight;
  if (gdk_state & GDK_BUTTON2_MASK) buttons |= kButtonsMiddle;
  return buttons;
}

int windows_key_code(unsigned keyval) {
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + static_cast<int>(keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + static_cast<int>(keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + static_cast<int>(keyval - GDK_KEY_0);
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) {
    return 0x60 + static_cast<int>(keyval - GDK_KEY_KP_0);
  }
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) {
    return 0x70 + static_cast<int>(keyval - GDK_KEY_F1);
  }
  const NamedKey* named = find_named(keyval);
  return named ? named->code : 0;
}

std::string dom_key(unsigned keyval) {
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) {
    return "F" + std::to_string(keyval - GDK_KEY_F1 + 1);
  }
  if (const NamedKey* named = find_named(keyval); named && named->name) return named->name;
  const gunichar character = gdk_keyval_to_unicode(keyval);
  if (character >= 0x20 && character != 0x7F) return utf8_of(character);
  return "Unidentified";
}

std::vector<PaneKeyEvent> key_events(const GdkKeyInput& input, const std::string* text) {
  PaneKeyEvent event;
  event.windows_key_code = windows_key_code(input.keyval);
  event.native_key_code = static_cast<int>(input.hardware_keycode);
  event.key = dom_key(input.keyval);
  event.modifiers = cdp_modifiers(input.state);
  event.auto_repeat = input.auto_repeat;
  event.is_keypad = is_keypad(input.keyval);
  if (!input.pressed) {
    event.action = KeyAction::KeyUp;
    return {event};
  }
  event.action = KeyAction::RawKeyDown;
  std::vector<PaneKeyEvent> events{event};
  const int shortcut = kModifierCtrl | kModifierAlt | kModifierMeta;
  std::string typed = text ? *text : typed_text(input.keyval);
  if (!typed.empty() && (event.modifiers & shortcut) == 0) {
    event.action = KeyAction::Char;
    event.text = std::move(typed);
    events.push_back(std::move(event));
  }
  return events;
}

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

int ClickCounter::press(MouseButton button, double x, double y, std::uint32_t time_ms) {
  const bool repeated = count_ > 0 && button == button_ && time_ms - time_ms_ <= interval_ms_ &&
                        std::abs(x - x_) <= distance_ && std::abs(y - y_) <= distance_;
  count_ = repeated && count_ < 3 ? count_ + 1 : 1;
  button_ = button;
  x_ = x;
  y_ = y;
  time_ms_ = time_ms;
  return count_;
}

int ClickCounter::release(MouseButton button) const { return button == button_ ? count_ : 1; }

}  // namespace tavolen::app::panes
