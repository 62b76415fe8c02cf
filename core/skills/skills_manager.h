#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "core/skills/skill.h"

namespace tavolen::core::skills {

// What loading a skills folder found.
struct SkillListing {
  std::vector<Skill> skills;                                // by slug, in byte order
  std::vector<std::string> disabled;                        // folders holding ".disabled"
  std::vector<std::pair<std::string, std::string>> errors;  // (slug, parse message)
};

// Loads every skill folder directly inside `dir`: a folder whose "SKILL.md"
// can be read is a skill; one holding a ".disabled" marker is listed as
// disabled without being parsed; one whose documents do not parse is listed
// with its error. A folder that cannot be listed gives an empty listing.
SkillListing load_all(const std::filesystem::path& dir);

// The skills of the vault's ".tavolen/skills" folder, and of any further
// folders added later. Keeps no cache: every call reads the disk.
class SkillsManager {
 public:
  explicit SkillsManager(std::filesystem::path dir) : dir_(std::move(dir)) {}

  const std::filesystem::path& dir() const { return dir_; }

  // Another folder whose skills follow those of the skills folder.
  void add_dir(std::filesystem::path dir);

  // The skills folder's listing, then each further folder's, unsorted
  // across folders.
  SkillListing list() const;

  // The skill of that slug, disabled or not; none without a "SKILL.md".
  // An unreadable "SKILL.md" is an I/O error; one that does not parse, an
  // internal error with the parse message. A slug that is not one plain
  // path component is refused (invalid params) with nothing read.
  std::expected<std::optional<Skill>, base::Error> get(std::string_view slug) const;

  // Writes the skill `slug` (one plain path component, else invalid params):
  // its folder under the skills folder, with missing parents, and its
  // "SKILL.md" with the name and description as YAML frontmatter above the
  // body. The frontmatter is written by the YAML library, so a ": ", "#",
  // quote or line break in a value reads back as written and adds no key;
  // the file is replaced whole, never torn.
  std::expected<void, base::Error> write(std::string_view slug, std::string_view name,
                                         std::string_view description, std::string_view body) const;

 private:
  std::filesystem::path dir_;
  mutable std::mutex mutex_;  // guards the further folders
  std::vector<std::filesystem::path> further_;
};

// The skills folder of a vault.
std::filesystem::path skills_dir_of(const std::filesystem::path& vault_root);

// A skill as the interface lists it: {"slug", "name", "description", "tier",
// "enabled"}.
nlohmann::json skill_summary(const Skill& skill, bool enabled);

}  // namespace tavolen::core::skills
