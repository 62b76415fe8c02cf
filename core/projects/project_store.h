#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/storage/db.h"

namespace tavolen::core::projects {

struct ProjectHead {
  std::string name;
  std::string status;
  std::string origin;
  friend bool operator==(const ProjectHead&, const ProjectHead&) = default;
};

struct ProjectRow {
  std::string name;
  std::string status;
  std::string origin;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> last_active_at;
  friend bool operator==(const ProjectRow&, const ProjectRow&) = default;
};

// One row of a space's project listing.
struct ProjectListRow {
  std::string slug;
  std::string status;
  std::string origin;
  friend bool operator==(const ProjectListRow&, const ProjectListRow&) = default;
};

// (space slug, project slug): a project's identity.
using ProjectKey = std::pair<std::string, std::string>;

// The `app_state` keys of the active project.
inline constexpr std::string_view kActiveProjectKey = "active_project";
inline constexpr std::string_view kActiveProjectInferredPathKey = "active_project_inferred_path";

// The statements over the `projects` table and the active-project settings.
// Each call runs one statement under the database lock; none opens a
// transaction. A missing row is never an error: single-row reads give none,
// and writes that match nothing succeed.
class ProjectStore {
 public:
  explicit ProjectStore(storage::Db db) : db_(std::move(db)) {}

  // Status "active", origin "agent_created" or "user_created", created now.
  // A taken (space, slug) pair fails with the unique-constraint error.
  std::expected<void, Error> insert_project_row(std::string_view space, std::string_view slug,
                                                std::string_view name, bool agent_created) const;
  std::expected<void, Error> rename_project_row(std::string_view name, std::string_view space,
                                                std::string_view slug) const;
  // Stamps last_active_at now, whatever the status.
  std::expected<void, Error> touch_project_row(std::string_view space, std::string_view slug) const;
  std::expected<void, Error> archive_project_row(std::string_view space,
                                                 std::string_view slug) const;
  std::expected<void, Error> unarchive_project_row(std::string_view space,
                                                   std::string_view slug) const;
  std::expected<void, Error> delete_project_row(std::string_view space,
                                                std::string_view slug) const;

  std::expected<bool, Error> project_row_exists(std::string_view space,
                                                std::string_view slug) const;
  std::expected<std::optional<std::string>, Error> select_project_status(
      std::string_view space, std::string_view slug) const;
  std::expected<std::optional<ProjectHead>, Error> select_project_head(std::string_view space,
                                                                       std::string_view slug) const;
  std::expected<std::optional<ProjectRow>, Error> select_project_row(std::string_view space,
                                                                     std::string_view slug) const;
  // The active agent-made project whose slug is `slug` (preferred) or whose
  // name is `name`.
  std::expected<std::optional<std::string>, Error> select_agent_project_slug(
      std::string_view space, std::string_view slug, std::string_view name) const;

  // Active projects before archived ones, each group by slug.
  std::expected<std::vector<ProjectListRow>, Error> select_project_rows(
      std::string_view space) const;
  // The active projects of every space, in the database's row order.
  std::expected<std::vector<ProjectKey>, Error> select_active_project_keys() const;

  std::expected<std::optional<std::string>, Error> select_active_project() const;
  // "" clears the setting.
  std::expected<void, Error> set_active_project(std::string_view value) const;
  std::expected<std::optional<std::string>, Error> select_active_project_inferred_path() const;
  std::expected<void, Error> set_active_project_inferred_path(std::string_view value) const;

 private:
  storage::Db db_;
};

}  // namespace tavolen::core::projects
