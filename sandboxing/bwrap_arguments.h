#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sandboxing/sandbox_exec_request.h"
#include "sandboxing/sandbox_masks.h"

namespace tavolen::sandboxing {

// The bubblewrap options that enforce a policy for a command started in
// `cwd`, everything before the "--" that precedes the argument vector:
// the whole file system read-only (read-write under FullAccess), each
// writable root that exists bound read-write at its canonical path, then
// the masks (an empty writable folder over each temporary folder, an empty
// read-only folder over each masked folder, the null device over each
// masked file) with the readable folders inside them bound back read-only,
// the writable roots inside them read-write and the working directory
// read-only; each guarded folder bound read-only onto itself with its open
// entries bound back as writable as the policy makes them; /dev (with an
// empty /dev/shm) and /proc of the sandbox's own, the network cut off
// unless the policy opens it, a process namespace of its own (when the sandbox ends, every process
// in it ends), death with the launcher, a new terminal session (no
// keystrokes pushed into the caller's terminal) and the working directory.
std::vector<std::string> bwrap_arguments(const SandboxPolicy& policy,
                                         const std::filesystem::path& cwd,
                                         const SandboxMasks& masks = {});

}  // namespace tavolen::sandboxing
