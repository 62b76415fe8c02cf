#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/projects/move_report.h"
#include "core/projects/project.h"
#include "core/projects/project_store.h"
#include "core/spaces/space_store.h"
#include "core/storage/db.h"

namespace tavolen::core::projects {

// A top-level entry of a project folder that can be promoted.
struct PromoteCandidate {
  std::string name;  // the file name, as lossy UTF-8
  bool is_dir = false;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified_ms;

  friend bool operator==(const PromoteCandidate&, const PromoteCandidate&) = default;
};

// The projects inside spaces: a folder under <space folder>/projects plus one
// row of the `projects` table, and the active-project setting. Keeps nothing
// in memory; nothing is rolled back when a later step fails.
//
// Every space and project slug that is joined into a path must be one plain
// path component; any other slug fails with an invalid-params error before a
// file is touched.
class ProjectsManager {
 public:
  ProjectsManager(std::filesystem::path spaces_root, storage::Db db)
      : spaces_root_(std::move(spaces_root)), spaces_(db), store_(std::move(db)) {}

  const ProjectStore& store() const { return store_; }
  // The folder that holds the vault's own spaces.
  const std::filesystem::path& spaces_root() const { return spaces_root_; }

  // The space's folder: its stored path, else spaces_root/<space>.
  std::expected<std::filesystem::path, Error> space_dir(std::string_view space) const;
  // <space folder>/projects.
  std::expected<std::filesystem::path, Error> projects_dir(std::string_view space) const;
  // The folder of an active project, whatever the project's status.
  std::expected<std::filesystem::path, Error> root_of(std::string_view space,
                                                      std::string_view slug) const;
  // <projects>/archived/<slug> for the status "archived", else root_of.
  std::expected<std::filesystem::path, Error> folder_for(std::string_view space,
                                                         std::string_view slug,
                                                         std::string_view status) const;

  // A new project with a slug unique in the space ("plan", "plan-2", ...).
  std::expected<Project, Error> create(std::string_view space, std::string_view name,
                                       bool is_agent_created) const;
  std::expected<Project, Error> load(std::string_view space, std::string_view slug) const;
  std::expected<ProjectDetail, Error> get(std::string_view space, std::string_view slug) const;
  // Active projects first, each group by slug.
  std::expected<std::vector<Project>, Error> list(std::string_view space) const;
  std::expected<void, Error> archive(std::string_view space, std::string_view slug) const;
  std::expected<void, Error> restore(std::string_view space, std::string_view slug) const;
  // Trashes the folder and deletes the row.
  std::expected<void, Error> delete_project(std::string_view space, std::string_view slug) const;

  // The active project as (space slug, project slug), or none.
  std::expected<std::optional<ProjectKey>, Error> active() const;
  std::expected<void, Error> deactivate_unless_space(std::string_view space) const;
  std::expected<void, Error> clear_active_if(std::string_view space, std::string_view slug) const;
  // The active agent-made project of that name, made when there is none.
  std::expected<Project, Error> ensure_agent_project(std::string_view space,
                                                     std::string_view name) const;
  // Makes the active project the one whose folder holds the path most deeply
  // (none when no active project's folder holds it).
  std::expected<std::optional<ProjectKey>, Error> sync_inferred_active_from_path(
      const std::optional<std::filesystem::path>& path) const;

  // What the project folder offers for promotion: folders first, then files,
  // each by name; the overview, the layout directory and links left out.
  std::expected<std::vector<PromoteCandidate>, Error> promote_candidates(
      std::string_view space, std::string_view slug) const;
  // Moves the given project-relative paths into the space's library (under
  // `dest` when given), stamping Markdown files with where they came from.
  // The whole request is checked before anything moves; items that then
  // cannot move are reported in the report instead of failing the call.
  std::expected<MoveReport, Error> promote(std::string_view space, std::string_view slug,
                                           const std::vector<std::string>& paths,
                                           const std::optional<std::string>& dest) const;

 private:
  std::filesystem::path spaces_root_;
  spaces::SpaceStore spaces_;
  ProjectStore store_;
};

// Writes "overview.md" into the folder (made when missing) unless one exists.
std::expected<void, Error> ensure_project_overview(const std::filesystem::path& folder,
                                                   std::string_view name);

}  // namespace tavolen::core::projects
