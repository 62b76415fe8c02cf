#pragma once

// The user's input to a shown pane, as it goes to the tab's page: mouse and
// wheel events, keys and the text an input method commits, in the pane's
// CSS pixels (the page is laid out at the pane's size, so a unit of the pane
// is a CSS pixel of the page). Each record writes itself as the parameters
// of the DevTools input method that delivers it.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace tavolen::app::panes {

// The modifier bits of DevTools input events.
inline constexpr int kModifierAlt = 1;
inline constexpr int kModifierCtrl = 2;
inline constexpr int kModifierMeta = 4;
inline constexpr int kModifierShift = 8;

// The bits of the buttons held during a mouse event.
inline constexpr int kButtonsLeft = 1;
inline constexpr int kButtonsRight = 2;
inline constexpr int kButtonsMiddle = 4;
inline constexpr int kButtonsBack = 8;
inline constexpr int kButtonsForward = 16;

enum class MouseAction { Moved, Pressed, Released, Wheel };
enum class MouseButton { None, Left, Middle, Right, Back, Forward };

struct PaneMouseEvent {
  MouseAction action = MouseAction::Moved;
  double x = 0;
  double y = 0;
  MouseButton button = MouseButton::None;  // the button pressed or released
  int click_count = 0;                     // of a press or release
  int buttons = 0;                         // the buttons held (kButtons* bits)
  int modifiers = 0;                       // kModifier* bits
  double delta_x = 0;                      // wheel: CSS pixels, positive to the right
  double delta_y = 0;                      // wheel: CSS pixels, positive downwards
  bool operator==(const PaneMouseEvent&) const = default;
};

enum class KeyAction { RawKeyDown, Char, KeyUp };

struct PaneKeyEvent {
  KeyAction action = KeyAction::RawKeyDown;
  int windows_key_code = 0;
  int native_key_code = 0;  // the X key code
  std::string key;          // the DOM key value ("a", "Enter", "ArrowLeft")
  std::string code;         // the DOM code of the physical key ("KeyA"); empty when unknown
  std::string text;         // a char event's text (UTF-8)
  int modifiers = 0;
  bool auto_repeat = false;
  bool is_keypad = false;
  bool operator==(const PaneKeyEvent&) const = default;
};

// Text an input method has composed, inserted as it stands.
struct PaneTextCommit {
  std::string text;
  bool operator==(const PaneTextCommit&) const = default;
};

// Where a pane's input goes (the tab's page). Called on the main thread.
class PaneInputSink {
 public:
  virtual ~PaneInputSink() = default;
  virtual void mouse(const PaneMouseEvent& event) = 0;
  virtual void key(const PaneKeyEvent& event) = 0;
  virtual void commit_text(const PaneTextCommit& commit) = 0;
};

// The parameters of "Input.dispatchMouseEvent".
nlohmann::json cdp_mouse_params(const PaneMouseEvent& event);
// The parameters of "Input.dispatchKeyEvent".
nlohmann::json cdp_key_params(const PaneKeyEvent& event);
// The parameters of "Input.insertText".
nlohmann::json cdp_insert_text_params(const PaneTextCommit& commit);

}  // namespace tavolen::app::panes
