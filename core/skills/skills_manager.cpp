/*
 * Finds, reads and writes skills on disk, with the folders themselves as the only record of what
 * exists. load_all files each folder that has a readable document under skills, disabled or
 * errors, and list joins its results for the main folder and the added ones. get and write reach
 * one skill by slug, only inside the main folder, and check the slug before they touch the disk.
 * The mutex covers further_ alone, since dir_ does not change after construction.
 */
#include "core/skills/skills_manager.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <system_error>

#include "base/file.h"
#include "base/try.h"
#include "base/utf8.h"
#include "base/yaml_text.h"

namespace tavolen::core::skills {
namespace {

namespace fs = std::filesystem;

// "." and ".." hold no slash, so they need their own tests. An embedded NUL would cut the path
// short once it is passed to the system as a C string.
bool is_plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string skill_document(std::string_view name, std::string_view description,
                           std::string_view body) {
  YAML::Emitter out;
  out << YAML::BeginMap << YAML::Key << "name" << YAML::Value;
  base::emit_text(out, std::string(name));
  out << YAML::Key << "description" << YAML::Value;
  base::emit_text(out, std::string(description));
  out << YAML::EndMap;
  // The emitter ends without a line break, so one is added before the closing fence. The blank
  // line after the fence is not part of the body: "Body" reads back as "Body\n".
  return "---\n" + std::string(out.c_str()) + "\n---\n\n" + std::string(body) + "\n";
}

// Folds every read failure into nullopt, so for the callers a sidecar that cannot be read is the
// same as none.
std::optional<std::string> read_text(const fs::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

SkillListing load_all(const fs::path& dir) {
  SkillListing listing;
  std::error_code error;
  fs::directory_iterator it(dir, error);
  if (error) return listing;
  // Advances with an error code because a range-based for would throw on failure. If the listing
  // breaks off midway, what was gathered so far is still returned.
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    const fs::path folder = it->path();
    std::error_code kind_error;
    if (!fs::is_directory(folder, kind_error)) continue;  // links to folders count
    const std::string slug = folder.filename().string();
    if (!base::is_valid_utf8(slug)) continue;
    const auto skill_md = read_text(folder / "SKILL.md");
    if (!skill_md) continue;
    std::error_code marker_error;
    // Tested before parsing, so a disabled skill with a broken document is not reported as an
    // error. The link itself is examined, so a dangling one counts too.
    if (fs::exists(fs::symlink_status(folder / ".disabled", marker_error))) {
      listing.disabled.push_back(slug);
      continue;
    }
    auto skill = parse_skill(slug, *skill_md, read_text(folder / "tavolen.yaml"));
    if (skill) {
      listing.skills.push_back(std::move(*skill));
    } else {
      listing.errors.emplace_back(slug, skill.error().to_string());
    }
  }
  // Only the skills are sorted; disabled and errors keep the unspecified order of the directory
  // iterator.
  std::stable_sort(listing.skills.begin(), listing.skills.end(),
                   [](const Skill& a, const Skill& b) { return a.slug < b.slug; });
  return listing;
}

void SkillsManager::add_dir(fs::path dir) {
  std::lock_guard hold(mutex_);
  further_.push_back(std::move(dir));
}

SkillListing SkillsManager::list() const {
  SkillListing listing = load_all(dir_);
  // Held while the further folders are read, so a concurrent add_dir waits until the listing is
  // complete.
  std::lock_guard hold(mutex_);
  for (const auto& dir : further_) {
    auto more = load_all(dir);
    std::move(more.skills.begin(), more.skills.end(), std::back_inserter(listing.skills));
    std::move(more.disabled.begin(), more.disabled.end(), std::back_inserter(listing.disabled));
    std::move(more.errors.begin(), more.errors.end(), std::back_inserter(listing.errors));
  }
  return listing;
}

std::expected<std::optional<Skill>, base::Error> SkillsManager::get(std::string_view slug) const {
  // The slug becomes a path: it may only name an entry of the skills folder.
  if (!is_plain_component(slug)) {
    return std::unexpected(
        base::Error::invalid_params("not a skill slug: `" + std::string(slug) + "`"));
  }
  const fs::path folder = dir_ / fs::path(std::string(slug));
  auto skill_md = base::read_file(folder / "SKILL.md");
  if (!skill_md) {
    const auto* io = skill_md.error().io_error();
    // A success that holds no skill, which callers must tell apart from an error. Other failures,
    // such as denied permission, are passed on below.
    if (io && io->code == std::errc::no_such_file_or_directory) return std::nullopt;
    return std::unexpected(std::move(skill_md).error());
  }
  return std::optional<Skill>(
      TRY(parse_skill(slug, *skill_md, read_text(folder / "tavolen.yaml"))));
}

fs::path skills_dir_of(const fs::path& vault_root) { return vault_root / ".tavolen" / "skills"; }

nlohmann::json skill_summary(const Skill& skill, bool enabled) {
  return nlohmann::json{{"slug", skill.slug},
                        {"name", skill.frontmatter.name},
                        {"description", skill.frontmatter.description},
                        {"tier", std::string(to_string(skill.tier))},
                        {"enabled", enabled}};
}

std::expected<void, base::Error> SkillsManager::write(std::string_view slug, std::string_view name,
                                                      std::string_view description,
                                                      std::string_view body) const {
  if (!is_plain_component(slug)) {
    return std::unexpected(
        base::Error::invalid_params("not a skill slug: `" + std::string(slug) + "`"));
  }
  const fs::path folder = dir_ / std::string(slug);
  std::error_code error;
  // An existing folder is no error, and a sidecar or ".disabled" marker already in it stays, so
  // rewriting a disabled skill does not enable it.
  fs::create_directories(folder, error);
  if (error) return std::unexpected(base::Error::io(error));
  return base::replace_file(folder / "SKILL.md", skill_document(name, description, body));
}

}  // namespace tavolen::core::skills
