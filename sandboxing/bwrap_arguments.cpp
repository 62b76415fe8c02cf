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

bool at_or_inside_any(const std::filesystem::path& path,
                      const std::vector<std::filesystem::path>& folders) {
  return std::any_of(folders.begin(), folders.end(), [&path](const auto& folder) {
    return path == folder || strictly_inside(path, folder);
  });
}

// The guarded folder bound read-only onto itself: a mount point, which
// cannot be renamed or removed, so the folder cannot be moved aside and made
// anew; nothing in it can be written, removed or added. Then its open
// entries, and the writable roots inside it outside the guarded entries, are
// bound back as writable as the policy makes them.
void guard_folder(Args& args, const GuardedFolderMask& guarded,
                  const std::vector<std::filesystem::path>& roots, const auto& writable) {
  bind(args, "--ro-bind", guarded.folder);
  std::vector<std::filesystem::path> reopened;
  for (const auto& entry : guarded.open_entries) {
    if (!writable(entry)) continue;
    bind(args, "--bind", entry);
    reopened.push_back(entry);
  }
  for (const auto& root : roots) {
    if (!strictly_inside(root, guarded.folder) || at_or_inside_any(root, guarded.guarded_entries) ||
        at_or_inside_any(root, reopened)) {
      continue;
    }
    bind(args, "--bind", root);
  }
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
  auto inside = [](const std::filesystem::path& path,
                   const std::vector<std::filesystem::path>& in) {
    return std::any_of(in.begin(), in.end(),
                       [&path](const auto& folder) { return strictly_inside(path, folder); });
  };
  auto masked = [&](const std::filesystem::path& path) {
    return inside(path, masks.folders) || inside(path, masks.temporary);
  };
  const auto roots = existing_writable_roots(policy);
  for (const auto& root : roots) {
    if (!masked(root)) bind(args, "--bind", root);
  }
  // Empty temporary folders of the sandbox's own: no socket another program
  // left in the machine's is reachable, and what a command leaves there
  // goes with the sandbox.
  for (const auto& folder : masks.temporary) args.insert(args.end(), {"--tmpfs", folder.native()});
  // A command must still start in its directory when that lies in a
  // temporary folder (readable, as the whole tree is), unless a mask hides it.
  // It is bound before the masks and the writable roots, so that neither a
  // mask below it nor a root below it is covered again.
  std::error_code cwd_error;
  const auto real_cwd = std::filesystem::canonical(cwd, cwd_error);
  auto at_or_in = [&real_cwd](const std::vector<std::filesystem::path>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&real_cwd](const auto& folder) {
      return real_cwd == folder || strictly_inside(real_cwd, folder);
    });
  };
  if (!cwd_error && inside(real_cwd, masks.temporary) && !at_or_in(roots) &&
      !at_or_in(masks.folders)) {
    bind(args, full_access ? "--bind" : "--ro-bind", real_cwd);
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
  // A guarded folder is bound over what the sandbox shows of it so far, so
  // only one it shows at all: a mask hiding it is not undone.
  auto visible = [&](const std::filesystem::path& path) {
    const bool hidden =
        at_or_inside_any(path, masks.folders) || at_or_inside_any(path, masks.temporary);
    return !hidden || at_or_inside_any(path, masks.readable) || at_or_inside_any(path, roots);
  };
  for (const auto& guarded : masks.guarded) {
    if (visible(guarded.folder)) guard_folder(args, guarded, roots, writable);
  }
  // Read-only only now: the binds above may need mount points made in them.
  for (const auto& folder : masks.folders)
    args.insert(args.end(), {"--remount-ro", folder.native()});

  args.insert(args.end(), {"--dev", "/dev", "--tmpfs", "/dev/shm", "--proc", "/proc"});
  if (!policy_allows_network(policy)) args.emplace_back("--unshare-net");
  args.insert(args.end(),
              {"--unshare-pid", "--die-with-parent", "--new-session", "--chdir", cwd.native()});
  return args;
}

}  // namespace tavolen::sandboxing
