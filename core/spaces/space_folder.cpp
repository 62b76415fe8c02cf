/*
 * Finds a space's root folder and profile document and creates its layout directories. The small
 * filesystem helpers at the end serve the functions above them; they use the error_code overloads,
 * so a failing lookup reads as false and a failed creation comes back as an Error, without an
 * exception.
 */
#include "core/spaces/space_folder.h"

#include "base/try.h"
#include "core/vault/vault.h"

namespace tavolen::core::spaces {

std::filesystem::path space_root_from(const std::optional<std::string>& stored_path,
                                      const std::filesystem::path& spaces_root,
                                      std::string_view slug) {
  if (stored_path && !stored_path->empty()) return std::filesystem::path(*stored_path);
  // An absolute slug would replace the spaces root in this join, which is why the slug must be a
  // plain name.
  return spaces_root / slug;
}

std::filesystem::path space_profile_path(const std::filesystem::path& folder) {
  for (const std::filesystem::path& candidate : {folder / "space.md", folder / "overview.md",
                                                 folder / vault::kLayoutDirName / "project.md"}) {
    if (path_exists(candidate)) return candidate;
  }
  return folder / "project.md";
}

std::expected<void, Error> ensure_space_layout(const std::filesystem::path& folder) {
  const std::filesystem::path layout = folder / vault::kLayoutDirName;
  TRY(make_directories(layout));
  TRY(make_directories(layout / "tasks" / ".archive"));
  TRY(make_directories(layout / "memory"));
  return {};
}

bool is_existing_directory(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

std::expected<void, Error> make_directories(const std::filesystem::path& path) {
  std::error_code error;
  // The returned bool is also false for a directory that already exists, so only the error code
  // decides.
  std::filesystem::create_directories(path, error);
  if (error) return std::unexpected(Error::io(error));
  return {};
}

}  // namespace tavolen::core::spaces
