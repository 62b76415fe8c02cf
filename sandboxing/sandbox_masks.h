#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sandboxing/private_folders.h"

namespace tavolen::sandboxing {

// What a sandboxed command must not reach although the whole tree is
// readable, as canonical paths that exist: folders covered by an empty
// read-only folder, files (sockets, secret files) covered by the null
// device, the folders inside a covered folder that stay readable, and the
// shared temporary folders, each replaced by an empty writable folder of the
// sandbox's own.
struct SandboxMasks {
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> readable;
  std::vector<std::filesystem::path> temporary = {};

  friend bool operator==(const SandboxMasks&, const SandboxMasks&) = default;
};

// The socket folders and sockets of the machine that lead out of a sandbox:
// the X server's and the session manager's, every user's runtime folder
// (session bus, Wayland, agents), the system bus and the Docker daemon.
std::vector<std::filesystem::path> desktop_socket_paths();

// The world-writable folders where any program of the machine may leave a
// socket (an SSH agent's under /tmp/ssh-*, a session's in /var/tmp or
// /dev/shm): a sandbox gets empty ones of its own in their place. (/dev/shm
// is the sandbox's own already, with the rest of its /dev.)
std::vector<std::filesystem::path> shared_temporary_folders();

// The credential files and folders below a home folder that commands never
// read: SSH and GPG keys, cloud and registry logins, the X cookie, ...
std::vector<std::filesystem::path> home_credential_paths(const std::filesystem::path& home);

// The masks for an application running with the environment `env`: the
// socket paths, the runtime folder (XDG_RUNTIME_DIR) and the sockets that
// SSH_AUTH_SOCK, DBUS_SESSION_BUS_ADDRESS, WAYLAND_DISPLAY and XAUTHORITY
// name; the credentials below HOME; each private folder, with its readable
// folder bound back; the temporary folders. Paths that do not exist are left
// out, and so are paths inside a folder that is covered already (a private
// /tmp covers everything below it).
SandboxMasks sandbox_masks(const std::vector<std::string>& env,
                           const std::vector<PrivateFolder>& private_folders,
                           const std::vector<std::filesystem::path>& socket_paths,
                           const std::vector<std::filesystem::path>& temporary_folders = {});

// Whether `path` lies below `folder` (both canonical), not at it.
bool strictly_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace tavolen::sandboxing
