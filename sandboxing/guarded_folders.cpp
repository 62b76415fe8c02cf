/*
 * Holds one process-wide registry that guard_in_sandboxes adds to and guarded_folders reads.
 */
#include "sandboxing/guarded_folders.h"

#include "sandboxing/process_registry.h"

namespace tavolen::sandboxing {

namespace {

ProcessRegistry<GuardedFolder>& guarded_registry() {
  // Built on first use, so static initialisation order does not matter.
  static ProcessRegistry<GuardedFolder> instance;
  return instance;
}

}  // namespace

void guard_in_sandboxes(GuardedFolder folder) { guarded_registry().add(std::move(folder)); }

std::vector<GuardedFolder> guarded_folders() { return guarded_registry().entries(); }

}  // namespace tavolen::sandboxing
