/*
 * Derives the pill from the lock state and turns both into the texts sent to the interface. A
 * status built by status_of takes its pill from pill_of, so the two agree.
 */
#include "core/browser/browser_lock_state.h"

namespace tavolen::core::browser {

std::string_view to_text(BrowserLockState state) {
  switch (state) {
    case BrowserLockState::kFree:
      return "free";
    case BrowserLockState::kAgentLocked:
      return "agent_locked";
    case BrowserLockState::kUserLocked:
      return "user_locked";
  }
  // Reached only by a value outside the enumerators. With no default label, a compiler can warn
  // when a new state lacks a case.
  return "free";
}

std::string_view to_text(BrowserPill pill) {
  switch (pill) {
    case BrowserPill::kAgent:
      return "agent";
    case BrowserPill::kYou:
      return "you";
    case BrowserPill::kIdle:
      return "idle";
  }
  return "idle";
}

BrowserPill pill_of(BrowserLockState state) {
  switch (state) {
    case BrowserLockState::kFree:
      return BrowserPill::kIdle;
    case BrowserLockState::kAgentLocked:
      return BrowserPill::kAgent;
    case BrowserLockState::kUserLocked:
      return BrowserPill::kYou;
  }
  // An out-of-range state shows idle, matching the "free" that to_text gives it.
  return BrowserPill::kIdle;
}

BrowserLockStatus status_of(BrowserLockState state) { return {state, pill_of(state)}; }

jsonrpc::Value to_json(const BrowserLockStatus& status) {
  return jsonrpc::Value{{"state", to_text(status.state)}, {"pill", to_text(status.pill)}};
}

}  // namespace tavolen::core::browser
