#pragma once

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace tavolen::sandboxing {

// A list the core writes at boot and every sandboxed run reads, from any
// thread: each entry once, in the order of registration.
template <typename Entry>
class ProcessRegistry {
 public:
  // Adds the entry unless an equal one is there already.
  void add(Entry entry) {
    std::lock_guard guard(lock_);
    if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) {
      entries_.push_back(std::move(entry));
    }
  }

  std::vector<Entry> entries() const {
    std::lock_guard guard(lock_);
    return entries_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};

}  // namespace tavolen::sandboxing
