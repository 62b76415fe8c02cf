#include "sandboxing/bwrap_arguments.h"

#include <system_error>

namespace tavolen::sandboxing {

std::vector<std::string> bwrap_arguments(const SandboxPolicy& policy,
                                         const std::filesystem::path& cwd) {
  std::vector<std::string> args;
  const bool full_access = std::holds_alternative<sandbox::FullAccess>(policy);
  args.insert(args.end(), {full_access ? "--bind" : "--ro-bind", "/", "/"});
  if (const auto* write = std::get_if<sandbox::WorkspaceWrite>(&policy)) {
    for (const auto& root : write->writable_roots) {
      // A root that does not exist cannot be written in a read-only tree
      // anyway, and binding it would keep the sandbox from starting.
      std::error_code error;
      const auto resolved = std::filesystem::canonical(root, error);
      if (error) continue;
      args.insert(args.end(), {"--bind", resolved.native(), resolved.native()});
    }
  }
  args.insert(args.end(), {"--dev", "/dev", "--proc", "/proc"});
  if (!policy_allows_network(policy)) args.emplace_back("--unshare-net");
  args.insert(args.end(),
              {"--unshare-pid", "--die-with-parent", "--new-session", "--chdir", cwd.native()});
  return args;
}

}  // namespace tavolen::sandboxing
