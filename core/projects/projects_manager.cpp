/*
 * Keeps each project's folder and its database row in step, and maintains the setting that names
 * the active project. A space and slug are checked, then joined into a folder path by space_dir,
 * projects_dir and root_of; folder_for picks the live or the archived place from the row's status.
 * Creating, archiving and restoring work on the folder before the row, so a failed folder step
 * leaves the row as it was. Archiving and deleting end by clearing the active setting if it named
 * that project. Reads start from the row and then look at the disk.
 */
#include "core/projects/projects_manager.h"

#include <algorithm>

#include "base/slugify.h"
#include "base/try.h"
#include "base/white_space.h"
#include "core/markdown.h"
#include "core/projects/overview_meta.h"
#include "core/spaces/fallback_slug.h"
#include "core/spaces/space_folder.h"
#include "core/trash/trash.h"
#include "core/vault/atomic_file.h"
#include "core/vault/path_component.h"
#include "core/vault/templates.h"
#include "core/vault/text_file.h"
#include "core/vault/vault.h"
#include "core/workspace/path_components.h"
#include "core/workspace/path_normalize.h"

namespace tavolen::core::projects {

namespace fs = std::filesystem;

namespace {

// The folder that holds archived projects; no project takes it as its slug.
constexpr std::string_view kArchivedDir = "archived";

// Must run before a slug is joined to a path: with fs::path, an absolute right side replaces the
// left one and ".." climbs out of the folder. The space is checked first, so it is the one
// reported when both are bad.
std::expected<void, Error> check_slugs(std::string_view space, std::string_view slug) {
  TRY(vault::check_plain_component("space slug", space));
  return vault::check_plain_component("project slug", slug);
}

// Also the stored form of the active project, such as "home/plan". active() splits it at the first
// slash, so the space slug must not hold one.
std::string key_text(std::string_view space, std::string_view slug) {
  return std::string(space) + "/" + std::string(slug);
}

Error project_not_found(std::string_view space, std::string_view slug) {
  return Error::not_found("project not found: " + key_text(space, slug));
}

// Uses the error_code overload, so a failed rename comes back as an Error instead of an exception.
std::expected<void, Error> rename_path(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (error) return std::unexpected(Error::io(error));
  return {};
}

// symlink_status does not follow links, so a dangling link counts as something. Archive and
// restore ask this first because on POSIX a rename replaces an empty directory at the target.
bool nothing_at(const fs::path& path) {
  std::error_code error;
  return !fs::exists(fs::symlink_status(path, error));
}

}  // namespace

// An overview that is already there ends the call before anything is written, so its text is kept
// and the call can be repeated.
std::expected<void, Error> ensure_project_overview(const fs::path& folder, std::string_view name) {
  if (spaces::path_exists(folder / kOverviewFileName)) return {};
  TRY(spaces::make_directories(folder));
  TRY(vault::create_file_if_absent(folder / kOverviewFileName,
                                   vault::project_overview_md(name, std::nullopt)));
  return {};
}

std::expected<fs::path, Error> ProjectsManager::space_dir(std::string_view space) const {
  TRY(vault::check_plain_component("space slug", space));
  const auto stored = spaces_.select_space_path(space);
  // A failed lookup and a space without a stored path both arrive here as nullopt, which selects
  // the default folder under spaces_root_.
  return spaces::space_root_from(stored ? *stored : std::nullopt, spaces_root_, space);
}

std::expected<fs::path, Error> ProjectsManager::projects_dir(std::string_view space) const {
  return TRY(space_dir(space)) / "projects";
}

std::expected<fs::path, Error> ProjectsManager::root_of(std::string_view space,
                                                        std::string_view slug) const {
  TRY(check_slugs(space, slug));
  return TRY(projects_dir(space)) / slug;
}

std::expected<fs::path, Error> ProjectsManager::folder_for(std::string_view space,
                                                           std::string_view slug,
                                                           std::string_view status) const {
  TRY(check_slugs(space, slug));
  // With projects under /v/home/projects, "plan" gives /v/home/projects/archived/plan when
  // archived. Any status other than exactly "archived" gives /v/home/projects/plan.
  if (status == "archived") return TRY(projects_dir(space)) / kArchivedDir / slug;
  return root_of(space, slug);
}

std::expected<Project, Error> ProjectsManager::create(std::string_view space, std::string_view name,
                                                      bool is_agent_created) const {
  TRY(vault::check_plain_component("space slug", space));
  const auto has_row = spaces_.space_row_exists(space);
  // A failed lookup is answered like a missing space, with the not-found error.
  if (!has_row || !*has_row) {
    return std::unexpected(Error::not_found("space not found: " + std::string(space)));
  }
  const std::string first_choice = base::slugify(name, spaces::kFallbackSlug);
  std::string slug = first_choice;
  // The number is added to the first choice, not to the last try: with "plan" and "plan-2" taken,
  // the result is "plan-3", not "plan-2-3". Rows of archived projects count as taken too, which
  // keeps a slug free for a later restore.
  for (int n = 2;; ++n) {
    // A project named "Archived" would otherwise sit on the folder that holds the archived ones;
    // it becomes "archived-2" or higher.
    if (slug != kArchivedDir) {
      const auto exists = store_.project_row_exists(space, slug);
      // A failed lookup ends the search as well. The insert below still refuses a pair that is
      // taken.
      if (!exists || !*exists) break;
    }
    slug = first_choice + "-" + std::to_string(n);
  }
  const fs::path folder = TRY(root_of(space, slug));
  TRY(spaces::make_directories(folder));
  TRY(spaces::make_directories(folder / vault::kLayoutDirName / "tasks" / ".archive"));
  TRY(ensure_project_overview(folder, name));
  // The row comes last, because load and list start from rows: a failure before this point leaves
  // files behind but no listed project.
  TRY(store_.insert_project_row(space, slug, name, is_agent_created));
  return load(space, slug);
}

// A missing folder is not an error here; it only shows as root_exists being false. A missing row
// is.
std::expected<Project, Error> ProjectsManager::load(std::string_view space,
                                                    std::string_view slug) const {
  TRY(check_slugs(space, slug));
  const auto head = TRY(store_.select_project_head(space, slug));
  if (!head) return std::unexpected(project_not_found(space, slug));
  fs::path root = TRY(folder_for(space, slug, head->status));
  // Must be worked out before the return, since the initializers run in order and root has been
  // moved from by the time root_exists is set.
  const bool root_exists = spaces::is_existing_directory(root);
  return Project{
      .space = std::string(space),
      .slug = std::string(slug),
      .name = head->name,
      .root = std::move(root),
      .is_archived = head->status == "archived",
      .is_agent_created = head->origin == "agent_created",
      .root_exists = root_exists,
  };
}

std::expected<ProjectDetail, Error> ProjectsManager::get(std::string_view space,
                                                         std::string_view slug) const {
  TRY(check_slugs(space, slug));
  const auto row = TRY(store_.select_project_row(space, slug));
  if (!row) return std::unexpected(project_not_found(space, slug));
  ProjectDetail detail{
      .space = std::string(space),
      .slug = std::string(slug),
      .name = row->name,
      .description = std::nullopt,
      .overview_body = std::nullopt,
      .created_at = row->created_at,
      .last_active_at = row->last_active_at,
      .is_archived = row->status == "archived",
      .is_agent_created = row->origin == "agent_created",
  };
  const fs::path folder = TRY(folder_for(space, slug, row->status));
  const auto text = vault::read_text_file(folder / kOverviewFileName);
  // Without a readable overview the project is still returned, with the row's fields alone.
  if (!text) return detail;
  markdown::FrontmatterSplit split = markdown::split_frontmatter(*text);
  detail.overview_body = std::move(split.body);
  if (split.frontmatter) {
    // Frontmatter that does not parse only costs the description; the body set above stays.
    const auto meta = OverviewMeta::from_yaml(*split.frontmatter);
    const std::optional<std::string> goal_text = meta ? meta->goal : std::nullopt;
    if (goal_text) {
      // The trimmed text is a view into goal_text, so it is copied into the detail. A goal of "
      // Ship it " gives "Ship it", and one of spaces only leaves the description unset.
      const std::string_view goal = base::trim_white_space(*goal_text);
      if (!goal.empty()) detail.description = std::string(goal);
    }
  }
  return detail;
}

std::expected<std::vector<Project>, Error> ProjectsManager::list(std::string_view space) const {
  TRY(vault::check_plain_component("space slug", space));
  const auto rows = TRY(store_.select_project_rows(space));
  std::vector<Project> projects;
  projects.reserve(rows.size());
  // Each row is loaded with a query of its own, and one load that fails makes the whole listing
  // fail.
  for (const ProjectListRow& row : rows) projects.push_back(TRY(load(space, row.slug)));
  return projects;
}

std::expected<void, Error> ProjectsManager::archive(std::string_view space,
                                                    std::string_view slug) const {
  const fs::path source = TRY(root_of(space, slug));
  const fs::path archive_dir = TRY(projects_dir(space)) / kArchivedDir;
  TRY(spaces::make_directories(archive_dir));
  const fs::path destination = archive_dir / slug;
  // The source is the live folder whatever the status, so archiving twice finds nothing to move
  // the second time. When the folder is missing or the destination is taken, the move is skipped
  // and the row still changes.
  if (spaces::is_existing_directory(source) && nothing_at(destination)) {
    TRY(rename_path(source, destination));
  }
  TRY(store_.archive_project_row(space, slug));
  return clear_active_if(space, slug);
}

// Reverses the move and the status change of archive. The active setting is left alone, so a
// project that was active before it was archived does not become active again.
std::expected<void, Error> ProjectsManager::restore(std::string_view space,
                                                    std::string_view slug) const {
  const fs::path source = TRY(folder_for(space, slug, "archived"));
  const fs::path destination = TRY(root_of(space, slug));
  if (spaces::is_existing_directory(source) && nothing_at(destination)) {
    TRY(rename_path(source, destination));
  }
  return store_.unarchive_project_row(space, slug);
}

std::expected<void, Error> ProjectsManager::delete_project(std::string_view space,
                                                           std::string_view slug) const {
  TRY(check_slugs(space, slug));
  const auto status = TRY(store_.select_project_status(space, slug));
  // Without a row the status is taken as "active", so a folder left in the live place can still be
  // trashed.
  const fs::path folder = TRY(folder_for(space, slug, status.value_or("active")));
  // A folder that cannot be trashed stays; the row goes in any case.
  if (spaces::is_existing_directory(folder)) (void)trash::move_to_trash(folder);
  TRY(store_.delete_project_row(space, slug));
  return clear_active_if(space, slug);
}

// Splits "home/plan" into ("home", "plan"). A missing or empty value, or one without a slash,
// gives none. Whether the project still exists is not checked.
std::expected<std::optional<ProjectKey>, Error> ProjectsManager::active() const {
  const auto value = TRY(store_.select_active_project());
  if (!value || value->empty()) return std::nullopt;
  const auto slash = value->find('/');
  if (slash == std::string::npos) return std::nullopt;
  return ProjectKey{value->substr(0, slash), value->substr(slash + 1)};
}

// With "home/plan" active, the space "work" clears the setting and "home" keeps it. Nothing is
// written when no project is active.
std::expected<void, Error> ProjectsManager::deactivate_unless_space(std::string_view space) const {
  const auto current = TRY(active());
  if (current && current->first != space) TRY(store_.set_active_project(""));
  return {};
}

// Both halves must match, so archiving or deleting one project leaves another active one in place.
std::expected<void, Error> ProjectsManager::clear_active_if(std::string_view space,
                                                            std::string_view slug) const {
  const auto current = TRY(active());
  if (current && current->first == space && current->second == slug) {
    TRY(store_.set_active_project(""));
  }
  return {};
}

std::expected<Project, Error> ProjectsManager::ensure_agent_project(std::string_view space,
                                                                    std::string_view name) const {
  TRY(vault::check_plain_component("space slug", space));
  const std::string slug = base::slugify(name, spaces::kFallbackSlug);
  // The slug alone would not do: if a user's project holds "plan", the agent's "Plan" was created
  // as "plan-2" and is found again by its name. An archived match does not count, so a new project
  // is made then.
  const auto found = TRY(store_.select_agent_project_slug(space, slug, name));
  if (!found) return create(space, name, true);
  Project project = TRY(load(space, *found));
  // Guarded because ensure_project_overview makes a missing folder, and a project whose folder is
  // gone should not get one back here.
  if (project.root_exists) TRY(ensure_project_overview(project.root, project.name));
  return project;
}

std::expected<std::optional<ProjectKey>, Error> ProjectsManager::sync_inferred_active_from_path(
    const std::optional<fs::path>& path) const {
  if (!path) return active();
  const std::string text = spaces::path_text(*path);
  const auto recorded = TRY(store_.select_active_project_inferred_path());
  // The same path as last time keeps the current setting, so a project chosen since then is not
  // overridden until the path changes. The raw text is compared, before it is canonicalized.
  if (recorded && !recorded->empty() && *recorded == text) return active();

  // The path and each project root go through the same function, so that the test for one lying
  // under the other compares like forms.
  const fs::path target = workspace::canonicalize_best_effort(*path);
  struct Candidate {
    std::size_t depth;
    ProjectKey key;
  };
  std::vector<Candidate> candidates;
  for (ProjectKey& key : TRY(store_.select_active_project_keys())) {
    const auto folder = root_of(key.first, key.second);
    if (!folder) continue;  // a damaged row names no folder
    const fs::path root = workspace::canonicalize_best_effort(*folder);
    if (spaces::is_existing_directory(root) && workspace::path_lies_under(target, root)) {
      candidates.push_back({workspace::components_of(root).size(), std::move(key)});
    }
  }
  // Sorts by ascending depth, so the last entry is the deepest root: of matches with 4 and 7
  // components, the one with 7 wins. The sort is stable, so among equal depths the last in row
  // order is taken.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.depth < b.depth; });
  std::optional<ProjectKey> inferred;
  if (!candidates.empty()) inferred = candidates.back().key;

  // Recorded even when no project matched, so the next call with this path returns early instead
  // of searching again.
  TRY(store_.set_active_project_inferred_path(text));
  const auto current = TRY(active());
  // Writes only on a change; a path outside all active projects stores "" and so clears the
  // setting.
  if (inferred != current) {
    TRY(store_.set_active_project(inferred ? key_text(inferred->first, inferred->second) : ""));
  }
  // Stamps the project each time a new path leads to it, even when it was active already.
  if (inferred) TRY(store_.touch_project_row(inferred->first, inferred->second));
  return inferred;
}

}  // namespace tavolen::core::projects
