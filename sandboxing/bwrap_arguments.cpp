#include "sandboxing/bwrap_arguments.h"

#include <algorithm>
#include <system_error>

namespace tavolen::sandboxing {

namespace {

using Args = std::vector<std::string>;

// The writable roots of the policy that exist, at their canonical paths. A
// root that does not exist cannot be written in a read-only tree anyway,
// and binding it would keep the sandbox from starting.
std::vector<std::filesystem::path> existing_writable_roots(const SandboxPolicy& policy) {
  std::vector<std::filesystem::path> roots;
  if (const auto* write = std::get_if<sandbox::WorkspaceWrite>(&policy)) {
    for (const auto& root : write->writable_roots) {
      std::error_code error;
      const auto resolved = std::filesystem::canonical(root, error);
      if (!error) roots.push_back(resolved);
    }
  }
  return roots;
}

void bind(Args& args, const char* option, const std::filesystem::path& path) {
  args.insert(args.end(), {option, path.native(), path.native()});
}

}  // namespace

std::vector<std::string> bwrap_arguments(const SandboxPolicy& policy,
                                         const std::filesystem::path& cwd,
                                         const SandboxMasks& masks) {
  Args args;
  const bool full_access = std::holds_alternative<sandbox::FullAccess>(policy);
  args.insert(args.end(), {full_access ? "--bind" : "--ro-bind", "/", "/"});

  // A root inside a masked folder is bound after the mask, so that it stays
  // reachable; every other root before, so that a mask inside it still
  // hides what it covers.
  auto masked = [&masks](const std::filesystem::path& path) {
    return std::any_of(masks.folders.begin(), masks.folders.end(),
                       [&path](const auto& folder) { return strictly_inside(path, folder); });
  };
  const auto roots = existing_writable_roots(policy);
  for (const auto& root : roots) {
    if (!masked(root)) bind(args, "--bind", root);
  }
  for (const auto& folder : masks.folders) args.insert(args.end(), {"--tmpfs", folder.native()});
  for (const auto& file : masks.files)
    args.insert(args.end(), {"--ro-bind", "/dev/null", file.native()});
  // A readable folder keeps the writes the policy allows in it.
  auto writable = [&](const std::filesystem::path& path) {
    return full_access || std::any_of(roots.begin(), roots.end(), [&path](const auto& root) {
             return path == root || strictly_inside(path, root);
           });
  };
  for (const auto& folder : masks.readable) {
    bind(args, writable(folder) ? "--bind" : "--ro-bind", folder);
  }
  for (const auto& root : roots) {
    if (masked(root)) bind(args, "--bind", root);
  }
  // Read-only only now: the binds above may need mount points made in them.
  for (const auto& folder : masks.folders)
    args.insert(args.end(), {"--remount-ro", folder.native()});

  args.insert(args.end(), {"--dev", "/dev", "--proc", "/proc"});
  if (!policy_allows_network(policy)) args.emplace_back("--unshare-net");
  args.insert(args.end(),
              {"--unshare-pid", "--die-with-parent", "--new-session", "--chdir", cwd.native()});
  return args;
}

}  // namespace tavolen::sandboxing
