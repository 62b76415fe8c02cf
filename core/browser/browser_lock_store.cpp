#include "core/browser/browser_lock_store.h"

namespace tavolen::core::browser {

BrowserLockStore::BrowserLockStore()
    // The first receiver is dropped at once: the store keeps none.
    : changes_(runtime::broadcast<BrowserLockState>({}, kBrowserLockChangeCapacity).first) {}

void BrowserLockStore::claim_user() { change_to(BrowserLockState::kUserLocked); }

void BrowserLockStore::release() { change_to(BrowserLockState::kFree); }

void BrowserLockStore::change_to(BrowserLockState state) {
  {
    std::lock_guard hold(mutex_);
    state_ = state;
  }
  // The state is read again after the change: two changes that race may
  // both announce the final one, but no receiver is left with a state the
  // store has already left behind for good.
  changes_.send(this->state());
}

BrowserLockState BrowserLockStore::state() const {
  std::lock_guard hold(mutex_);
  return state_;
}

BrowserPill BrowserLockStore::status_pill() const { return pill_of(state()); }

BrowserLockStatus BrowserLockStore::status() const { return status_of(state()); }

}  // namespace tavolen::core::browser
