#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace tavolen::core::vault {

// The program's own directory inside the vault root and inside every space
// and project folder.
inline constexpr std::string_view kLayoutDirName = ".tavolen";

// The user's vault of Markdown documents. A plain value: every operation joins
// fixed names onto `root`, and nothing is canonicalised.
struct Vault {
  std::filesystem::path root;

  // The vault of a data directory (its "vault" subdirectory).
  static Vault in_data_dir(const std::filesystem::path& data_dir);

  // Lays down the vault tree (root, "spaces", "connectors" and ".tavolen" with
  // "memory", "skills" and "workflows") and the default user profile when
  // there is none. Safe to repeat: nothing that exists is changed.
  std::expected<void, Error> scaffold() const;
};

// Where flavor definitions live: root/.tavolen/flavors.
std::filesystem::path flavors_dir_of(const std::filesystem::path& root);

// Where skill folders live: root/.tavolen/skills.
std::filesystem::path skills_dir_of(const std::filesystem::path& root);

// The user profile: root/.tavolen/profile.md.
std::filesystem::path profile_path_of(const std::filesystem::path& root);

// True when the path or one of its ancestors is named exactly ".tavolen".
// Judged from the path's components alone; the file system is not consulted.
bool inside_tavolen_layout(const std::filesystem::path& path);

// True when the path is an existing directory (links followed) inside a
// layout directory: such directories may not be deleted, renamed or moved by
// the user's file operations. Files inside one are not locked.
bool tavolen_layout_dir_locked(const std::filesystem::path& path);

}  // namespace tavolen::core::vault
