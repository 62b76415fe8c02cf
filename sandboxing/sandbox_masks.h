#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sandboxing/guarded_folders.h"
#include "sandboxing/private_folders.h"

namespace tavolen::sandboxing {

// A guarded folder as a sandbox sees it (canonical paths): the folder is
// bound read-only onto itself, so that it can be neither changed nor moved
// aside, and its open entries (the folders and regular files in it that are
// not guarded, links and hard-linked files left out) are bound back as
// writable as the policy makes them. The guarded entries are named whether
// they exist or not: a writable root inside one stays read-only.
struct GuardedFolderMask {
  std::filesystem::path folder;
  std::vector<std::filesystem::path> open_entries;
  std::vector<std::filesystem::path> guarded_entries;

  friend bool operator==(const GuardedFolderMask&, const GuardedFolderMask&) = default;
};

// What a sandboxed command must not reach although the whole tree is
// readable, as canonical paths that exist: folders covered by an empty
// read-only folder, files (sockets, secret files) covered by the null
// device, the folders inside a covered folder that stay readable, and the
// shared temporary folders, each replaced by an empty writable folder of the
// sandbox's own.
struct SandboxMasks {
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> readable;  // folders, and regular files
  std::vector<std::filesystem::path> temporary = {};
  std::vector<GuardedFolderMask> guarded = {};

  friend bool operator==(const SandboxMasks&, const SandboxMasks&) = default;
};

// The folders where the programs of the machine keep the sockets they
// listen on, each hidden from a sandbox whole so that no socket there, of
// whatever name, is reached: the runtime state folder /run (every daemon's,
// every user's session bus, agents and Wayland; /var/run leads there) and the
// users' home folders (/home, /root; the running user's $HOME is added from
// the environment), where programs such as Docker Desktop listen too. The X
// server's and the session manager's folders lie in /tmp, which a sandbox
// has of its own.
std::vector<std::filesystem::path> socket_folders();

// The links directly in /etc (resolv.conf and the like), whose targets may
// lie in a hidden folder (/run/systemd/resolve/stub-resolv.conf): a target
// that is a regular file is bound back, read-only, so that name resolution
// and the other settings keep working.
std::vector<std::filesystem::path> settings_links();

// The world-writable folders where any program of the machine may leave a
// socket (an SSH agent's under /tmp/ssh-*, a session's in /var/tmp or
// /dev/shm): a sandbox gets empty ones of its own in their place. (/dev/shm
// is the sandbox's own already, with the rest of its /dev.)
std::vector<std::filesystem::path> shared_temporary_folders();

// The credential files and folders below a home folder that commands never
// read: SSH and GPG keys, cloud and registry logins, the X cookie, ...
std::vector<std::filesystem::path> home_credential_paths(const std::filesystem::path& home);

// The masks for an application running with the environment `env`: the
// socket paths, the home folder (HOME), the runtime folder (XDG_RUNTIME_DIR)
// and the sockets that SSH_AUTH_SOCK, DBUS_SESSION_BUS_ADDRESS,
// WAYLAND_DISPLAY and XAUTHORITY name; the credentials below HOME; each
// private folder, with its readable folder bound back; the temporary folders;
// the regular files the settings links lead to, bound back where a mask
// hides them; the guarded folders. Paths that do not exist are left out, and
// so are paths inside a folder that is covered already (a private /tmp
// covers everything below it).
SandboxMasks sandbox_masks(const std::vector<std::string>& env,
                           const std::vector<PrivateFolder>& private_folders,
                           const std::vector<std::filesystem::path>& socket_paths,
                           const std::vector<std::filesystem::path>& temporary_folders = {},
                           const std::vector<std::filesystem::path>& links_kept = {},
                           const std::vector<GuardedFolder>& guarded_folders = {});

// Whether `path` lies below `folder` (both canonical), not at it.
bool strictly_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace tavolen::sandboxing
