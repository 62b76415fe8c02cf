/*
 * Holds one process-wide registry that keep_from_sandboxes adds to and private_folders reads.
 */
#include "sandboxing/private_folders.h"

#include "sandboxing/process_registry.h"

namespace tavolen::sandboxing {

namespace {

ProcessRegistry<PrivateFolder>& private_registry() {
  // Built on first use, so a call during static initialisation finds it ready.
  static ProcessRegistry<PrivateFolder> instance;
  return instance;
}

}  // namespace

void keep_from_sandboxes(PrivateFolder folder) { private_registry().add(std::move(folder)); }

std::vector<PrivateFolder> private_folders() { return private_registry().entries(); }

}  // namespace tavolen::sandboxing
