#pragma once

#include <cstddef>
#include <mutex>

#include "core/browser/browser_lock_state.h"
#include "runtime/broadcast.h"

namespace tavolen::core::browser {

// A receiver of the lock's change channel keeps this many unread states
// before it loses the oldest.
inline constexpr std::size_t kBrowserLockChangeCapacity = 16;

// Who holds the shared browser: nobody (at creation), an agent or the user.
// Every change, also one to the state it was already in, is announced to
// the receivers subscribed then; with none the announcement is dropped and
// the change stands. The state is behind the store's own mutex, held for
// one read or one write and never while announcing.
class BrowserLockStore {
 public:
  BrowserLockStore();
  BrowserLockStore(const BrowserLockStore&) = delete;
  BrowserLockStore& operator=(const BrowserLockStore&) = delete;

  // The user holds the browser.
  void claim_user();
  // Nobody holds the browser.
  void release();

  BrowserLockState state() const;
  BrowserPill status_pill() const;
  // The state and its pill, read together.
  BrowserLockStatus status() const;

  // A receiver of every state announced from now on.
  runtime::BroadcastReceiver<BrowserLockState> subscribe() const { return changes_.subscribe(); }

 private:
  void change_to(BrowserLockState state);

  mutable std::mutex mutex_;
  BrowserLockState state_ = BrowserLockState::kFree;
  runtime::BroadcastSender<BrowserLockState> changes_;
};

}  // namespace tavolen::core::browser
