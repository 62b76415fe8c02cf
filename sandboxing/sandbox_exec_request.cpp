/*
 * Turns a sandbox kind and a policy into the environment variables a sandboxed child reads;
 * sandbox_env asks policy_allows_network whether the second variable is needed.
 */
#include "sandboxing/sandbox_exec_request.h"

namespace tavolen::sandboxing {

const char* sandbox_kind_text(SandboxKind kind) {
  switch (kind) {
    case SandboxKind::Seatbelt:
      return "seatbelt";
    case SandboxKind::Bwrap:
      return "bwrap";
    case SandboxKind::None:
      return "none";
  }
  // Reached only by a value that is none of the enumerators.
  return "none";
}

bool policy_allows_network(const SandboxPolicy& policy) {
  if (std::holds_alternative<sandbox::FullAccess>(policy)) return true;
  if (const auto* write = std::get_if<sandbox::WorkspaceWrite>(&policy)) {
    return write->network_access;
  }
  // ReadOnly is the alternative left here: its network is closed.
  return false;
}

std::vector<std::pair<std::string, std::string>> SandboxExecRequest::sandbox_env(
    SandboxKind kind) const {
  std::vector<std::pair<std::string, std::string>> env = {
      {"TAVOLEN_SANDBOX", sandbox_kind_text(kind)}};
  if (!policy_allows_network(policy)) env.emplace_back("TAVOLEN_SANDBOX_NETWORK_DISABLED", "1");
  return env;
}

}  // namespace tavolen::sandboxing
