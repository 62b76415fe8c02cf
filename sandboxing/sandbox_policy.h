/*
 * Describes a policy as a variant of three comparable value types, of which only WorkspaceWrite
 * carries settings; a default-constructed policy is ReadOnly, the first alternative.
 */
#pragma once

#include <filesystem>
#include <variant>
#include <vector>

namespace tavolen::sandboxing {

// File-system and network limits of sandboxed commands.
namespace sandbox {
struct ReadOnly {
  friend bool operator==(const ReadOnly&, const ReadOnly&) = default;
};
struct WorkspaceWrite {
  std::vector<std::filesystem::path> writable_roots;
  // Closed unless the creator of the policy opens it.
  bool network_access = false;
  friend bool operator==(const WorkspaceWrite&, const WorkspaceWrite&) = default;
};
struct FullAccess {
  friend bool operator==(const FullAccess&, const FullAccess&) = default;
};
}  // namespace sandbox

using SandboxPolicy = std::variant<sandbox::ReadOnly, sandbox::WorkspaceWrite, sandbox::FullAccess>;

}  // namespace tavolen::sandboxing
