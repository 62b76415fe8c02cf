/*
 * Works out which paths a sandbox hides, from environment variables, fixed lists and the caller's
 * folders. sandbox_masks feeds the candidates to a MaskCollector, which resolves them to canonical
 * paths and leaves out those that fail; finish then drops the entries that a covering folder hides
 * anyway. That pruning compares complete lists, so it has to come after the last add call.
 * File-system queries report through error codes, so a missing path is skipped instead of raising
 * an exception.
 */
#include "sandboxing/sandbox_masks.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "sandboxing/child_environment.h"

namespace tavolen::sandboxing {

namespace fs = std::filesystem;

namespace {

// Gives -1 for a character that is no hex digit, which the caller uses to tell an escape from a
// plain "%".
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A D-Bus address value with its "%XX" escapes decoded.
std::string unescape_bus_value(std::string_view value) {
  std::string decoded;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Both digits must lie within the value: "%2" at the end, or "%zz", is copied unchanged.
    if (value[i] == '%' && i + 2 < value.size() && hex_digit(value[i + 1]) >= 0 &&
        hex_digit(value[i + 2]) >= 0) {
      // "%2d" gives 2 * 16 + 13 = 45, the character "-".
      decoded += static_cast<char>(hex_digit(value[i + 1]) * 16 + hex_digit(value[i + 2]));
      i += 2;
    } else {
      decoded += value[i];
    }
  }
  return decoded;
}

// The socket paths of a D-Bus address ("unix:path=/run/user/1000/bus"): the
// "path=" values of its ";"-separated entries.
std::vector<fs::path> bus_socket_paths(std::string_view address) {
  std::vector<fs::path> paths;
  std::size_t at = 0;
  while (at < address.size()) {
    // Commas split too, so "unix:abstract=/tmp/x,guid=1;unix:path=/a" is read as three parts and
    // only the last yields a path. Without a further separator, find_first_of returns npos; min
    // turns that into the address's end, and the loop stops after this part.
    const auto end = std::min(address.find_first_of(",;", at), address.size());
    std::string_view part = address.substr(at, end - at);
    if (const auto colon = part.find(':'); colon != std::string_view::npos) {
      part.remove_prefix(colon + 1);  // the transport
    }
    if (part.starts_with("path=")) paths.emplace_back(unescape_bus_value(part.substr(5)));
    at = end + 1;
  }
  return paths;
}

// Collects canonical existing paths, sorted into folders and other files.
class MaskCollector {
 public:
  // Relative paths are refused because canonical would resolve them against the current folder.
  // The root is refused as well, since a mask on it would hide the whole tree.
  void add(const fs::path& path) {
    if (path.empty() || !path.is_absolute()) return;
    std::error_code error;
    const auto real = fs::canonical(path, error);
    if (error || real == real.root_path()) return;
    const bool folder = fs::is_directory(real, error);
    if (error) return;
    auto& list = folder ? masks_.folders : masks_.files;
    // Several sources may name one folder, such as HOME and a private folder; comparing resolved
    // paths keeps a single mask for it.
    if (std::find(list.begin(), list.end(), real) == list.end()) list.push_back(real);
  }

  void add_temporary(const fs::path& path) {
    std::error_code error;
    const auto real = fs::canonical(path, error);
    if (error || real == real.root_path() || !fs::is_directory(real, error) || error) return;
    auto& list = masks_.temporary;
    if (std::find(list.begin(), list.end(), real) == list.end()) list.push_back(real);
  }

  // Taken without asking whether a mask covers the folder: that is known only once all masks are
  // in, so finish decides.
  void add_readable(const fs::path& path) {
    std::error_code error;
    const auto real = fs::canonical(path, error);
    if (!error && fs::is_directory(real, error) && !error) masks_.readable.push_back(real);
  }

  // The regular file a link leads to, bound back where a socket folder hides
  // it. Never a socket: that would be the very thing the folder hides.
  void add_link_target(const fs::path& link) {
    std::error_code error;
    const auto real = fs::canonical(link, error);
    if (error || !fs::is_regular_file(fs::symlink_status(real, error)) || error) return;
    if (std::find(link_targets_.begin(), link_targets_.end(), real) == link_targets_.end()) {
      link_targets_.push_back(real);
    }
  }

  void add_guarded(const GuardedFolder& guarded) {
    std::error_code error;
    const auto real = fs::canonical(guarded.folder, error);
    if (error || real == real.root_path() || !fs::is_directory(real, error) || error) return;
    GuardedFolderMask mask{real, {}, {}};
    // Joined without a check that the entry exists, so a name that is still missing is listed as
    // guarded too.
    for (const auto& name : guarded.guarded_entries) mask.guarded_entries.push_back(real / name);
    // If listing fails, the loop ends and the entries not yet seen stay out of the open list,
    // which leaves them read-only.
    for (fs::directory_iterator it(real, error), end; !error && it != end; it.increment(error)) {
      const auto& entry = it->path();
      if (std::find(mask.guarded_entries.begin(), mask.guarded_entries.end(), entry) !=
          mask.guarded_entries.end()) {
        continue;
      }
      // A link could lead into a guarded entry, and a hard-linked file could
      // be a guarded file under another name: both stay read-only.
      std::error_code status_error;
      const auto status = fs::symlink_status(entry, status_error);
      if (status_error) continue;
      // symlink_status does not follow links, so a link counts as neither folder nor regular file
      // here. A file with a link count of 2 or more is left out, and so is one whose count cannot
      // be read.
      const bool open = fs::is_directory(status) ||
                        (fs::is_regular_file(status) &&
                         fs::hard_link_count(entry, status_error) == 1 && !status_error);
      if (open) mask.open_entries.push_back(entry);
    }
    // Directory iteration has no fixed order; sorting gives equal folders equal masks.
    std::sort(mask.open_entries.begin(), mask.open_entries.end());
    masks_.guarded.push_back(std::move(mask));
  }

  // Drops what a covered folder hides anyway, and readable folders that no
  // mask covers.
  SandboxMasks finish() && {
    // (Copies: the lists change below.) Masks inside a temporary folder
    // stay, so that nothing bound back there can uncover them.
    const auto masked_folders = masks_.folders;
    auto all_covering = masks_.folders;
    all_covering.insert(all_covering.end(), masks_.temporary.begin(), masks_.temporary.end());
    auto inside_any = [](const fs::path& path, const std::vector<fs::path>& folders) {
      return std::any_of(folders.begin(), folders.end(),
                         [&path](const fs::path& folder) { return strictly_inside(path, folder); });
    };
    // Only masked folders count here, not temporary ones. Since a path is not strictly inside
    // itself, a folder does not remove its own mask: with /home and /home/u both listed, /home/u
    // goes and /home stays.
    auto covered = [&](const fs::path& path) { return inside_any(path, masked_folders); };
    std::erase_if(masks_.folders, covered);
    std::erase_if(masks_.files, covered);
    std::erase_if(masks_.readable,
                  [&](const fs::path& path) { return !inside_any(path, all_covering); });
    // A target is bound back only where a masked folder hides it: with /run masked,
    // /run/systemd/resolve/stub-resolv.conf is added, while a target under /usr is readable
    // already and is passed over.
    for (const auto& target : link_targets_) {
      if (inside_any(target, masked_folders)) masks_.readable.push_back(target);
    }
    return std::move(masks_);
  }

 private:
  SandboxMasks masks_;
  std::vector<fs::path> link_targets_;
};

}  // namespace

std::vector<fs::path> socket_folders() { return {"/run", "/home", "/root"}; }

std::vector<fs::path> settings_links() {
  std::vector<fs::path> links;
  std::error_code error;
  // If /etc cannot be opened, the iterator equals the end and the list stays empty.
  for (fs::directory_iterator it("/etc", error), end; !error && it != end; it.increment(error)) {
    std::error_code status_error;
    if (it->is_symlink(status_error) && !status_error) links.push_back(it->path());
  }
  return links;
}

std::vector<fs::path> shared_temporary_folders() { return {"/tmp", "/var/tmp"}; }

// Only builds names below the home folder; the collector later drops those that do not exist.
std::vector<fs::path> home_credential_paths(const fs::path& home) {
  std::vector<fs::path> paths;
  for (const char* name : {".ssh", ".gnupg", ".aws", ".config/gcloud", ".config/gh", ".kube",
                           ".netrc", ".git-credentials", ".docker/config.json", ".Xauthority"}) {
    paths.push_back(home / name);
  }
  return paths;
}

SandboxMasks sandbox_masks(const std::vector<std::string>& env,
                           const std::vector<PrivateFolder>& private_folders,
                           const std::vector<fs::path>& socket_paths,
                           const std::vector<fs::path>& temporary_folders,
                           const std::vector<fs::path>& links_kept,
                           const std::vector<GuardedFolder>& guarded_folders) {
  MaskCollector collector;
  for (const auto& path : temporary_folders) collector.add_temporary(path);
  for (const auto& path : socket_paths) collector.add(path);
  const fs::path runtime(variable_value(env, "XDG_RUNTIME_DIR"));
  collector.add(runtime);
  collector.add(fs::path(variable_value(env, "SSH_AUTH_SOCK")));
  collector.add(fs::path(variable_value(env, "XAUTHORITY")));
  for (const auto& path : bus_socket_paths(variable_value(env, "DBUS_SESSION_BUS_ADDRESS"))) {
    collector.add(path);
  }
  const fs::path wayland(variable_value(env, "WAYLAND_DISPLAY"));
  // A bare name such as "wayland-0" is looked up in the runtime folder, giving for example
  // /run/user/1000/wayland-0. With no runtime folder it stays relative, and add ignores it.
  if (!wayland.empty()) collector.add(wayland.is_absolute() ? wayland : runtime / wayland);

  const fs::path home(variable_value(env, "HOME"));
  if (home.is_absolute()) {
    // The whole home folder: programs listen there under names no list
    // knows. The credentials stay listed for a home a writable root exposes.
    collector.add(home);
    for (const auto& path : home_credential_paths(home)) collector.add(path);
  }
  // The readable folder goes on its own list, so that masking the folder around it does not lose
  // it.
  for (const auto& [folder, readable] : private_folders) {
    collector.add(folder);
    if (!readable.empty()) collector.add_readable(readable);
  }
  for (const auto& link : links_kept) collector.add_link_target(link);
  for (const auto& guarded : guarded_folders) collector.add_guarded(guarded);
  return std::move(collector).finish();
}

bool strictly_inside(const fs::path& path, const fs::path& folder) {
  // Compares whole path components, so /home/user2 is not inside /home/user. The folder must be
  // used up while the path still has components left; equal paths therefore give false. Nothing is
  // resolved here, hence the need for canonical paths.
  auto [folder_end, path_at] =
      std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end() && path_at != path.end();
}

}  // namespace tavolen::sandboxing
