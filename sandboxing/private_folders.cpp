#include "sandboxing/private_folders.h"

#include <algorithm>
#include <mutex>

namespace tavolen::sandboxing {

namespace {

// Written at boot, read by every sandboxed run, from any thread.
struct Registry {
  std::mutex lock;
  std::vector<PrivateFolder> folders;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

void keep_from_sandboxes(PrivateFolder folder) {
  auto& shared = registry();
  std::lock_guard guard(shared.lock);
  if (std::find(shared.folders.begin(), shared.folders.end(), folder) == shared.folders.end()) {
    shared.folders.push_back(std::move(folder));
  }
}

std::vector<PrivateFolder> private_folders() {
  auto& shared = registry();
  std::lock_guard guard(shared.lock);
  return shared.folders;
}

}  // namespace tavolen::sandboxing
