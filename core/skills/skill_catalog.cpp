/*
 * Builds a text catalog by scanning the direct subdirectories of one folder. Each entry first
 * passes the cheap checks (directory, UTF-8 name, readable document, no marker), then parsed_skill
 * reads its documents, and a nullopt from there drops the entry without a message. The survivors
 * are sorted by directory name, not by the name shown in the line.
 */
#include "core/skills/skill_catalog.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "base/file.h"
#include "base/utf8.h"
#include "core/markdown.h"
#include "core/skills/skill_frontmatter.h"
#include "core/skills/tavolen_yaml.h"

namespace tavolen::core::skills {

namespace {

// The name and description of a skill whose documents parse.
std::optional<SkillFrontmatter> parsed_skill(const std::filesystem::path& skill_dir,
                                             const std::string& document) {
  const auto split = markdown::split_frontmatter(document);
  if (!split.frontmatter) return std::nullopt;
  auto frontmatter = SkillFrontmatter::from_yaml(*split.frontmatter);
  if (!frontmatter || skill_frontmatter_bound_error(*frontmatter)) return std::nullopt;
  // A sidecar that cannot be read counts as absent. One that is read must parse, though its values
  // are not used here.
  if (auto sidecar = base::read_file(skill_dir / "tavolen.yaml")) {
    if (!TavolenYaml::from_yaml(*sidecar)) return std::nullopt;
  }
  return std::move(*frontmatter);
}

}  // namespace

std::vector<std::string> skill_catalog_lines(const std::filesystem::path& dir) {
  // The slug stays beside the line only as the sort key: "Alpha" in folder "zeta" sorts under
  // "zeta".
  std::vector<std::pair<std::string, std::string>> lines;  // (slug, line)
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) return {};
  for (const auto& entry : entries) {
    std::error_code kind_error;
    if (!entry.is_directory(kind_error)) continue;  // follows a link to a directory
    const std::string slug = entry.path().filename().string();
    if (!base::is_valid_utf8(slug)) continue;
    auto document = base::read_file(entry.path() / "SKILL.md");
    if (!document) continue;
    // symlink_status looks at the link itself, so a dangling ".disabled" link still disables the
    // skill.
    if (std::filesystem::exists(std::filesystem::symlink_status(entry.path() / ".disabled"))) {
      continue;
    }
    if (auto skill = parsed_skill(entry.path(), *document)) {
      lines.emplace_back(slug, "- " + skill->name + ": " + skill->description);
    }
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> result;
  result.reserve(lines.size());
  for (auto& [slug, line] : lines) result.push_back(std::move(line));
  return result;
}

}  // namespace tavolen::core::skills
