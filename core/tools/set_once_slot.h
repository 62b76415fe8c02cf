#pragma once

#include <memory>
#include <mutex>

namespace tavolen::core::tools {

// A collaborator that exists only after the dispatcher is shared (the core
// service that spawns agents, the terminal bridge): filled once, held
// weakly so the dispatcher does not keep its owner alive. Until it is
// filled, or once its target is gone, it counts as not wired.
template <class T>
class SetOnceSlot {
 public:
  // Fills the slot; false (and unchanged) when it was filled before.
  bool set(const std::shared_ptr<T>& target) {
    std::lock_guard lock(mutex_);
    if (filled_) return false;
    target_ = target;
    filled_ = true;
    return true;
  }

  // The target, or null when the slot is not wired.
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    return target_.lock();
  }

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<T> target_;
  bool filled_ = false;
};

}  // namespace tavolen::core::tools
