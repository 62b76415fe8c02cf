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

}  // namespace tavolen::app::chromium
