#pragma once

#include <string_view>

#include "jsonrpc/record_reader.h"

namespace tavolen::core::browser {

// Who drives the shared browser as a whole. Nothing in the core sets
// kAgentLocked yet; it is written and shown like the others.
enum class BrowserLockState { kFree, kAgentLocked, kUserLocked };

// The status the interface shows for the lock.
enum class BrowserPill { kAgent, kYou, kIdle };

// "free", "agent_locked", "user_locked".
std::string_view to_text(BrowserLockState state);
// "agent", "you", "idle".
std::string_view to_text(BrowserPill pill);

// Free shows idle, held by an agent shows agent, held by the user shows you.
BrowserPill pill_of(BrowserLockState state);

// The lock as the lock methods answer it and "browser/changed" carries it.
struct BrowserLockStatus {
  BrowserLockState state = BrowserLockState::kFree;
  BrowserPill pill = BrowserPill::kIdle;

  friend bool operator==(const BrowserLockStatus&, const BrowserLockStatus&) = default;
};

// The status of a state: its own pill beside it.
BrowserLockStatus status_of(BrowserLockState state);

// {"pill": ..., "state": ...}
jsonrpc::Value to_json(const BrowserLockStatus& status);

}  // namespace tavolen::core::browser
