#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavolen::core::skills {

// The catalog lines of the enabled skills in `dir`, one "- {name}: {description}"
// per skill that parses, sorted by slug (the directory name, byte order).
// A skill directory with a ".disabled" marker, without a readable "SKILL.md",
// or whose documents fail to parse contributes nothing; a directory that
// cannot be listed gives an empty list. Never fails.
std::vector<std::string> skill_catalog_lines(const std::filesystem::path& dir);

}  // namespace tavolen::core::skills
