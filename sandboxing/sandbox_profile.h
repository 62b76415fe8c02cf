#pragma once

#include <filesystem>
#include <string>

#include "sandboxing/sandbox_exec_request.h"

namespace tavolen::sandboxing {

// The sandbox profile text of a policy, in the profile language of the macOS
// sandbox launcher: closed by default, every file readable, writes only where
// the policy allows, the network only when it is open. Kept as the written
// record of what a policy grants; bubblewrap runs the same policy from
// `bwrap_arguments`.
std::string build_policy(const SandboxPolicy& policy);

// A writable root as a quoted profile string: its canonical path (the root
// unchanged when it cannot be resolved), with backslashes and double quotes
// escaped.
std::string quoted_profile_path(const std::filesystem::path& root);

}  // namespace tavolen::sandboxing
