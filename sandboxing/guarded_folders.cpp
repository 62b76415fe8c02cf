#include "sandboxing/guarded_folders.h"

#include <algorithm>
#include <mutex>

namespace tavolen::sandboxing {

namespace {

// Written at boot, read by every sandboxed run, from any thread.
struct GuardedRegistry {
  std::mutex lock;
  std::vector<GuardedFolder> folders;
};

GuardedRegistry& guarded_registry() {
  static GuardedRegistry instance;
  return instance;
}

}  // namespace

void guard_in_sandboxes(GuardedFolder folder) {
  auto& shared = guarded_registry();
  std::lock_guard guard(shared.lock);
  if (std::find(shared.folders.begin(), shared.folders.end(), folder) == shared.folders.end()) {
    shared.folders.push_back(std::move(folder));
  }
}

std::vector<GuardedFolder> guarded_folders() {
  auto& shared = guarded_registry();
  std::lock_guard guard(shared.lock);
  return shared.folders;
}

}  // namespace tavolen::sandboxing
