#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tavolen::core::memory {

enum class CoreSlot { Identity, Preferences, PinnedContext };

// The small, always-present part of what the assistant knows about its user,
// kept as the human-editable Markdown document ".tavolen/profile.md" of the
// vault with the sections "Identity", "Preferences" and "Pinned context".
struct CoreMemory {
  std::string identity;
  std::string preferences;
  std::string pinned_context;

  void set(CoreSlot slot, std::string text);

  // Never fails: text outside the known sections is dropped, and the text of
  // "Agent persona" sections joins the preferences.
  static CoreMemory parse(std::string_view document);
  // The body: the three headings, each followed by its text when not empty.
  std::string render() const;
  // The profile frontmatter followed by the body.
  std::string render_document() const;

  // A missing file is empty core memory; any other read failure (text that
  // is not UTF-8 included) is an error.
  static std::expected<CoreMemory, Error> load(const std::filesystem::path& path);
  // Keeps the current profile as "snapshots/profile-<stamp>.md" under the
  // vault root, then replaces the profile through a temporary file and a
  // rename, so a failed save leaves the old profile whole.
  static std::expected<void, Error> save(const std::filesystem::path& vault_root,
                                         const CoreMemory& memory, unsigned __int128 stamp);

  friend bool operator==(const CoreMemory&, const CoreMemory&) = default;
};

// The profile document's path under the vault root.
std::filesystem::path core_memory_profile_path(const std::filesystem::path& vault_root);

}  // namespace tavolen::core::memory
