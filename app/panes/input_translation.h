#pragma once

// GDK's input as the page's input: key values and modifier states to
// Windows key codes, DOM key values and DevTools modifier bits; buttons,
// wheel steps and repeated presses to mouse events.

#include <cstdint>
#include <string>
#include <vector>

#include "app/panes/pane_input.h"

namespace tavolen::app::panes {

// DevTools modifier bits of a GdkModifierType state: Mod1 is Alt; Super,
// Meta and Mod4 (Super on X servers) are Meta.
int cdp_modifiers(unsigned gdk_state);

// The buttons held in a GdkModifierType state (kButtons* bits).
int cdp_buttons(unsigned gdk_state);

// The Windows key code of a GDK key value; a shifted symbol gives its key's
// code ("!" the code of 1); 0 for a key without one.
int windows_key_code(unsigned keyval);

// The DOM key value: a named key's name, else the key's character, else
// "Unidentified".
std::string dom_key(unsigned keyval);

// The DOM code of the physical key with X key code `hardware_keycode` (an
// evdev code plus 8, as the X server numbers them), named by its place on a
// US keyboard; empty for a key not known.
std::string dom_code(unsigned hardware_keycode);

// One key press or release as GDK reports it.
struct GdkKeyInput {
  bool pressed = true;
  unsigned keyval = 0;
  unsigned state = 0;  // GdkModifierType before the key
  unsigned hardware_keycode = 0;
  bool auto_repeat = false;
};

// The page's events for a key: a key without a Windows key code of its own
// (a letter of another layout) takes that of the US key in its place. A
// press gives a raw key down and, when the
// key types a character and neither Ctrl, Alt nor Meta is held, a char event
// with it (Enter types a carriage return, Tab a tab); a release gives a key
// up. `text` overrides the typed character (the text an input method
// committed for this key).
std::vector<PaneKeyEvent> key_events(const GdkKeyInput& input, const std::string* text = nullptr);

// The page's mouse button for a GDK button number (0 for none).
MouseButton mouse_button(unsigned gdk_button);

// CSS pixels of one wheel notch (GDK's smooth deltas are in notches).
inline constexpr double kWheelNotchPixels = 53.0;

// Counts repeated presses of one button into double and triple clicks: a
// press within `interval_ms` of the previous one, of the same button and
// within `distance` pixels of it, counts one more, up to three; any other
// press starts again at one.
class ClickCounter {
 public:
  ClickCounter(std::uint32_t interval_ms, double distance)
      : interval_ms_(interval_ms), distance_(distance) {}

  // The click count of a press; `time_ms` is the event's time.
  int press(MouseButton button, double x, double y, std::uint32_t time_ms);
  // The click count the release of `button` carries.
  int release(MouseButton button) const;

 private:
  std::uint32_t interval_ms_;
  double distance_;
  MouseButton button_ = MouseButton::None;
  double x_ = 0;
  double y_ = 0;
  std::uint32_t time_ms_ = 0;
  int count_ = 0;
};

}  // namespace tavolen::app::panes
