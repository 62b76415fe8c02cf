#include "core/vault/vault.h"

#include <sys/stat.h>

#include "base/try.h"
#include "core/vault/atomic_file.h"
#include "core/vault/data_dir.h"
#include "core/vault/templates.h"

namespace tavolen::core::vault {
namespace {

// Creates the directory and any missing parents with mode 0777 before the
// umask; an existing directory is fine.
std::expected<void, Error> ensure_directory(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return std::unexpected(Error::io(error));
  return {};
}

}  // namespace

Vault Vault::in_data_dir(const std::filesystem::path& data_dir) {
  return Vault{vault_root_of(data_dir)};
}

std::expected<void, Error> Vault::scaffold() const {
  const std::filesystem::path layout = root / kLayoutDirName;
  for (const std::filesystem::path& directory :
       {root, root / "spaces", root / "connectors", layout, layout / "memory", layout / "skills",
        layout / "workflows"}) {
    TRY(ensure_directory(directory));
  }
  const std::filesystem::path profile = profile_path_of(root);
  struct stat status {};
  if (::stat(profile.c_str(), &status) == 0) return {};
  // A name that is taken after all (a dangling link, or a profile written at
  // this moment by someone else) is left as it is.
  TRY(create_file_if_absent(profile, profile_md()));
  return {};
}

std::filesystem::path flavors_dir_of(const std::filesystem::path& root) {
  return root / kLayoutDirName / "flavors";
}

std::filesystem::path skills_dir_of(const std::filesystem::path& root) {
  return root / kLayoutDirName / "skills";
}

std::filesystem::path profile_path_of(const std::filesystem::path& root) {
  return root / kLayoutDirName / "profile.md";
}

bool inside_tavolen_layout(const std::filesystem::path& path) {
  // Walking up through the parents visits every component once; "." and ".."
  // are never equal to the layout name.
  for (const std::filesystem::path& component : path) {
    if (component.native() == kLayoutDirName) return true;
  }
  return false;
}

bool tavolen_layout_dir_locked(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error) && inside_tavolen_layout(path);
}

}  // namespace tavolen::core::vault
