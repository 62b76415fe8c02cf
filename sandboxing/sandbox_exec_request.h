#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sandboxing/sandbox_policy.h"

namespace tavolen::sandboxing {

// The sandbox mechanism named to the child in TAVOLEN_SANDBOX.
enum class SandboxKind : std::uint8_t { Seatbelt = 0, Bwrap = 1, None = 2 };

// "seatbelt", "bwrap", "none".
const char* sandbox_kind_text(SandboxKind kind);

// The kind this system runs: bubblewrap.
inline constexpr SandboxKind kSystemSandbox = SandboxKind::Bwrap;

// Whether commands under the policy may use the network.
bool policy_allows_network(const SandboxPolicy& policy);

// One command to run in the sandbox: the argument vector (no shell parsing),
// the working directory and what the child may write and reach.
struct SandboxExecRequest {
  std::vector<std::string> argv;
  std::filesystem::path cwd;
  SandboxPolicy policy;

  // The variables the child learns its sandbox from, in this order:
  // TAVOLEN_SANDBOX (the kind's text) and, when the policy closes the
  // network, TAVOLEN_SANDBOX_NETWORK_DISABLED=1.
  std::vector<std::pair<std::string, std::string>> sandbox_env(SandboxKind kind) const;

  friend bool operator==(const SandboxExecRequest&, const SandboxExecRequest&) = default;
};

}  // namespace tavolen::sandboxing
