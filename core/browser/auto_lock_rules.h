#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tavolen::core::browser {

// The file of auto-lock rules, in the vault's "connectors" folder.
inline constexpr std::string_view kAutoLockFileName = "_auto-lock.yaml";

// The pages on which the browser should pass to the user: page elements
// (password and card fields) and sites (sign-in and banking hosts, some with
// a path). Written once as the vault's default; nothing reads it back yet.
struct AutoLockRules {
  // CSS selectors of page elements.
  std::vector<std::string> selectors;
  // Host names, each optionally followed by a path.
  std::vector<std::string> domains;

  // The set a vault starts with.
  static AutoLockRules default_seed();

  // One YAML mapping, "selectors" then "domains", each a block sequence of
  // the texts in order, quoted where the YAML writer quotes them; the
  // writer's own error text when it fails.
  std::expected<std::string, std::string> serialize() const;

  friend bool operator==(const AutoLockRules&, const AutoLockRules&) = default;
};

// Writes the default rules to `directory`/_auto-lock.yaml (creating the
// directory and its missing ancestors) unless something already has that
// name: true when it wrote the file, false when the name was taken, also
// when it is taken between the check and the write. An existing file,
// directory or link of that name is never touched, so an edited (or
// emptied) file stays as the user left it. I/O errors for file-system
// failures, an internal error when the rules cannot be written as YAML.
std::expected<bool, Error> seed_auto_lock_rules(const std::filesystem::path& directory);

}  // namespace tavolen::core::browser
