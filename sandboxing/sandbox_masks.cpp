#include "sandboxing/sandbox_masks.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "sandboxing/child_environment.h"

namespace tavolen::sandboxing {

namespace fs = std::filesystem;

namespace {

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
    if (value[i] == '%' && i + 2 < value.size() && hex_digit(value[i + 1]) >= 0 &&
        hex_digit(value[i + 2]) >= 0) {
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
  void add(const fs::path& path) {
    if (path.empty() || !path.is_absolute()) return;
    std::error_code error;
    const auto real = fs::canonical(path, error);
    if (error || real == real.root_path()) return;
    const bool folder = fs::is_directory(real, error);
    if (error) return;
    auto& list = folder ? masks_.folders : masks_.files;
    if (std::find(list.begin(), list.end(), real) == list.end()) list.push_back(real);
  }

  void add_temporary(const fs::path& path) {
    std::error_code error;
    const auto real = fs::canonical(path, error);
    if (error || real == real.root_path() || !fs::is_directory(real, error) || error) return;
    auto& list = masks_.temporary;
    if (std::find(list.begin(), list.end(), real) == list.end()) list.push_back(real);
  }

  void add_readable(const fs::path& path) {
    std::error_code error;
    const auto real = fs::canonical(path, error);
    if (!error && fs::is_directory(real, error) && !error) masks_.readable.push_back(real);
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
    auto covered = [&](const fs::path& path) { return inside_any(path, masked_folders); };
    std::erase_if(masks_.folders, covered);
    std::erase_if(masks_.files, covered);
    std::erase_if(masks_.readable,
                  [&](const fs::path& path) { return !inside_any(path, all_covering); });
    return std::move(masks_);
  }

 private:
  SandboxMasks masks_;
};

}  // namespace

std::vector<fs::path> desktop_socket_paths() {
  return {"/tmp/.X11-unix", "/tmp/.ICE-unix", "/run/user", "/run/dbus", "/run/docker.sock"};
}

std::vector<fs::path> shared_temporary_folders() { return {"/tmp", "/var/tmp"}; }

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
                           const std::vector<fs::path>& temporary_folders) {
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
  if (!wayland.empty()) collector.add(wayland.is_absolute() ? wayland : runtime / wayland);

  const fs::path home(variable_value(env, "HOME"));
  if (home.is_absolute()) {
    for (const auto& path : home_credential_paths(home)) collector.add(path);
  }
  for (const auto& [folder, readable] : private_folders) {
    collector.add(folder);
    if (!readable.empty()) collector.add_readable(readable);
  }
  return std::move(collector).finish();
}

bool strictly_inside(const fs::path& path, const fs::path& folder) {
  auto [folder_end, path_at] =
      std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end() && path_at != path.end();
}

}  // namespace tavolen::sandboxing
