/*
 * Moves vault folders from their earlier places into the current ones, keeping no record of what
 * was done. Each step looks at what is on disk and does nothing when its source is absent. The
 * steps build on each other: what the first three leave loose at the root is what the last one may
 * gather into the default space.
 */
#include "core/vault/layout_migrations.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/utf8.h"
#include "core/vault/atomic_file.h"
#include "core/vault/templates.h"
#include "core/vault/tree_moves.h"

namespace tavolen::core::vault {

namespace fs = std::filesystem;

namespace {

// Links followed.
bool is_directory_at(const fs::path& path) {
  // The overload with an error code gives false for a missing or unreadable path instead of
  // throwing.
  std::error_code error;
  return fs::is_directory(path, error);
}

// Merges a directory into its new place, then clears what was emptied.
void fold_into(const fs::path& source, const fs::path& destination) {
  if (!is_directory_at(source)) return;
  make_directories_quietly(destination);
  // An entry whose name is taken stays in the source, so the source folder outlives this call
  // after a collision.
  merge_move_no_overwrite(source, destination);
  remove_empty_dirs(source);
}

// Root entries the default space does not gather.
bool stays_at_root(const fs::path& entry) {
  const std::string name = base::to_lossy_utf8(entry.filename().string());
  static constexpr std::array<std::string_view, 5> kKept = {"spaces", "global", "projects",
                                                            "snapshots", "connectors"};
  // The dot rule also covers the .tavolen layout directory, which must not end up inside a space.
  return name.starts_with('.') ||
         std::find(kKept.begin(), kKept.end(), std::string_view(name)) != kKept.end();
}

// The list is complete before anything moves, since renaming entries during the iteration could
// make it skip some. A missing root gives an empty list.
std::vector<fs::path> loose_root_entries(const fs::path& root) {
  std::vector<fs::path> loose;
  std::error_code error;
  fs::directory_iterator it(root, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    if (!stays_at_root(it->path())) loose.push_back(it->path());
  }
  return loose;
}

constexpr std::string_view kDefaultSpaceDescription =
    "Imported vault content — reorganize into spaces when ready.";

}  // namespace

void migrate_to_global_layout(const Vault& vault) {
  const fs::path layout = vault.root / ".tavolen";
  fold_into(vault.root / "skills", layout / "skills");
  fold_into(vault.root / "workflows", layout / "workflows");
  fold_into(vault.root / "knowledge", layout / "memory");
}

void migrate_global_tavolen_layout(const Vault& vault) {
  const fs::path global = vault.root / "global";
  const fs::path layout = vault.root / ".tavolen";
  // The global place's tools became skills.
  fold_into(global / ".tavolen" / "tools", layout / "skills");
  // Tools have been moved by now, so a skill with the same name as a tool stays in global and is
  // left for the next step.
  for (const char* name : {"memory", "skills", "workflows"})
    fold_into(global / name, layout / name);
  const fs::path profile = vault.root / "profile.md";
  // When both profiles exist, the root one stays and becomes a loose entry for the last step.
  if (path_exists(profile) && !path_exists(layout / "profile.md")) {
    make_directories_quietly(layout);
    std::error_code ignored;
    fs::rename(profile, layout / "profile.md", ignored);
  }
}

void migrate_global_to_root(const Vault& vault) {
  const fs::path global = vault.root / "global";
  if (!is_directory_at(global)) return;
  merge_move_no_overwrite(global, vault.root);
  remove_empty_dirs(global);
}

void migrate_projects_to_spaces(const Vault& vault) {
  const fs::path projects = vault.root / "projects";
  const fs::path spaces = vault.root / "spaces";
  // Noted before the merge, which may remove the folder: an old projects folder calls for a
  // default space even when nothing is loose.
  const bool had_projects = is_directory_at(projects);
  if (had_projects) {
    make_directories_quietly(spaces);
    merge_move_no_overwrite(projects, spaces);
    remove_empty_dirs(projects);
  }
  const fs::path personal = spaces / "personal";
  // Once the default space exists, files put at the root later are not swept into it.
  if (path_exists(personal)) return;
  const std::vector<fs::path> loose = loose_root_entries(vault.root);
  if (!had_projects && loose.empty()) return;
  // The profile is written before the loose entries move, so a loose overview.md finds its name
  // taken and stays at the root.
  make_directories_quietly(personal);
  (void)create_file_if_absent(personal / "overview.md",
                              space_profile_md("Personal", kDefaultSpaceDescription));
  for (const fs::path& entry : loose) {
    const fs::path target = personal / entry.filename();
    if (path_exists(target)) continue;
    std::error_code ignored;
    fs::rename(entry, target, ignored);
  }
}

void migrate_vault_layout(const Vault& vault) {
  migrate_to_global_layout(vault);
  // Must run before the rest of global is merged into the root; otherwise its skills and memory
  // would become loose entries and land in the default space.
  migrate_global_tavolen_layout(vault);
  migrate_global_to_root(vault);
  migrate_projects_to_spaces(vault);
}

}  // namespace tavolen::core::vault
