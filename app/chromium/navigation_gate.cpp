/*
 * Counts navigations under way and queues work while the count is above zero; one mutex guards
 * both.
 */
#include "app/chromium/navigation_gate.h"

namespace tavolen::app::chromium {

void NavigationGate::started() {
  std::lock_guard lock(mutex_);
  ++under_way_;
}

void NavigationGate::finished() {
  std::vector<std::function<void()>> released;
  {
    std::lock_guard lock(mutex_);
    if (under_way_ > 0) --under_way_;
    // Swapping empties the queue under the lock, so each piece of work is released once, and work
    // may call the gate again.
    if (under_way_ == 0) released.swap(held_);
  }
  for (auto& work : released) work();
}

void NavigationGate::after_navigation(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (under_way_ > 0) {
      held_.push_back(std::move(work));
      return;
    }
  }
  work();
}

}  // namespace tavolen::app::chromium
