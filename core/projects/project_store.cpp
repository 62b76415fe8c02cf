/*
 * Runs the SQL for project rows and reads and writes the two settings about the active project.
 * Each row method passes with_connection a lambda that runs one statement, with its values bound
 * in the order ?1, ?2 and so on. Single-row reads go through query_first_row and listings through
 * query_rows, each with a reader that turns the columns into the result. The settings go through
 * storage::AppState instead of the projects table. Status and origin are plain text, and
 * ProjectsManager compares their exact spelling.
 */
#include "core/projects/project_store.h"

#include "base/try.h"
#include "base/wall_clock.h"
#include "core/storage/app_state.h"
#include "core/storage/query_rows.h"

namespace tavolen::core::projects {

using storage::query_first_row;
using storage::query_rows;
using storage::run_statement;
using storage::Statement;

namespace {

// The reader for statements that select a single text column. Columns count from 0, unlike the
// ?1-based parameters.
std::expected<std::string, Error> read_text(const Statement& row) { return row.text(0); }

}  // namespace

std::expected<void, Error> ProjectStore::insert_project_row(std::string_view space,
                                                            std::string_view slug,
                                                            std::string_view name,
                                                            bool agent_created) const {
  // select_agent_project_slug and ProjectsManager match the spelling "agent_created", so a change
  // here must be made there too.
  const std::string_view origin = agent_created ? "agent_created" : "user_created";
  return db_.with_connection([&](sqlite3* connection) {
    // last_active_at is not in the column list, so a new row takes the column's default until
    // touch_project_row stamps it.
    return run_statement(
        connection,
        "INSERT INTO projects(space_slug, slug, name, status, origin, created_at)\n"
        "                 VALUES (?1, ?2, ?3, 'active', ?4, ?5)",
        space, slug, name, origin, base::wall_clock_ms());
  });
}

// The new name comes first because it is ?1. All three parameters have the same type, so swapped
// arguments still compile and simply match no row or the wrong one. The slug stays as it was, and
// with it the project's folder: renaming "Plan" to "Roadmap" leaves the slug "plan".
std::expected<void, Error> ProjectStore::rename_project_row(std::string_view name,
                                                            std::string_view space,
                                                            std::string_view slug) const {
  return db_.with_connection([&](sqlite3* connection) {
    return run_statement(connection, "UPDATE projects SET name=?1 WHERE space_slug=?2 AND slug=?3",
                         name, space, slug);
  });
}

std::expected<void, Error> ProjectStore::touch_project_row(std::string_view space,
                                                           std::string_view slug) const {
  return db_.with_connection([&](sqlite3* connection) {
    // The clock value is ?1, so the space and slug move to ?2 and ?3 here.
    return run_statement(connection,
                         "UPDATE projects SET last_active_at=?1 WHERE space_slug=?2 AND slug=?3",
                         base::wall_clock_ms(), space, slug);
  });
}

// Changes the status alone. The folder's place depends on the status, so the folder has to be
// moved as well; ProjectsManager::archive does that before it calls this.
std::expected<void, Error> ProjectStore::archive_project_row(std::string_view space,
                                                             std::string_view slug) const {
  return db_.with_connection([&](sqlite3* connection) {
    return run_statement(connection,
                         "UPDATE projects SET status='archived' WHERE space_slug=?1 AND slug=?2",
                         space, slug);
  });
}

// Writes the same "active" that insert_project_row does, which is what the queries for active
// projects and agent projects filter on. On a row that is already active it changes nothing.
std::expected<void, Error> ProjectStore::unarchive_project_row(std::string_view space,
                                                               std::string_view slug) const {
  return db_.with_connection([&](sqlite3* connection) {
    return run_statement(connection,
                         "UPDATE projects SET status='active' WHERE space_slug=?1 AND slug=?2",
                         space, slug);
  });
}

// Removes the row whatever its status. The active-project setting may still name the project
// afterwards, so ProjectsManager::delete_project clears it next.
std::expected<void, Error> ProjectStore::delete_project_row(std::string_view space,
                                                            std::string_view slug) const {
  return db_.with_connection([&](sqlite3* connection) {
    return run_statement(connection, "DELETE FROM projects WHERE space_slug=?1 AND slug=?2", space,
                         slug);
  });
}

std::expected<bool, Error> ProjectStore::project_row_exists(std::string_view space,
                                                            std::string_view slug) const {
  const auto found = TRY(db_.with_connection([&](sqlite3* connection) {
    // The constant 1 stands in for a column: only whether a row came back matters, not its value.
    // An archived project counts as existing too, so its slug stays taken.
    return query_first_row<std::int64_t>(
        connection, "SELECT 1 FROM projects WHERE space_slug=?1 AND slug=?2",
        [](const Statement& row) { return row.integer(0); }, space, slug);
  }));
  return found.has_value();
}

// An empty optional means there is no such row, while the error side is kept for a failed
// statement. ProjectsManager::delete_project relies on the difference to go on without a row.
std::expected<std::optional<std::string>, Error> ProjectStore::select_project_status(
    std::string_view space, std::string_view slug) const {
  return db_.with_connection([&](sqlite3* connection) {
    return query_first_row<std::string>(
        connection, "SELECT status FROM projects WHERE space_slug=?1 AND slug=?2", read_text, space,
        slug);
  });
}

std::expected<std::optional<ProjectHead>, Error> ProjectStore::select_project_head(
    std::string_view space, std::string_view slug) const {
  return db_.with_connection([&](sqlite3* connection) {
    return query_first_row<ProjectHead>(
        connection, "SELECT name, status, origin FROM projects WHERE space_slug=?1 AND slug=?2",
        [](const Statement& row) -> std::expected<ProjectHead, Error> {
          // The order of the SELECT list, the column numbers and the members of ProjectHead must
          // agree. All three are text, so a mix-up would compile and put a status where the name
          // belongs.
          return ProjectHead{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
        },
        space, slug);
  });
}

std::expected<std::optional<ProjectRow>, Error> ProjectStore::select_project_row(
    std::string_view space, std::string_view slug) const {
  return db_.with_connection([&](sqlite3* connection) {
    return query_first_row<ProjectRow>(
        connection,
        "SELECT name, status, origin, created_at, last_active_at\n"
        "                 FROM projects WHERE space_slug=?1 AND slug=?2",
        [](const Statement& row) -> std::expected<ProjectRow, Error> {
          // last_active_at is read as optional because it may be null; the other four columns must
          // each give a value or the read fails.
          return ProjectRow{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)),
                            TRY(row.integer(3)), TRY(row.optional_integer(4))};
        },
        space, slug);
  });
}

std::expected<std::optional<std::string>, Error> ProjectStore::select_agent_project_slug(
    std::string_view space, std::string_view slug, std::string_view name) const {
  return db_.with_connection([&](sqlite3* connection) {
    // The comparison slug=?2 yields 1 or 0, so sorting it in descending order puts a slug match
    // ahead of rows that match by name alone. For slug "plan" and name "Plan", a row "plan" named
    // "Old" wins over a row "plan-2" named "Plan". Archived and user-made projects are filtered
    // out before that.
    return query_first_row<std::string>(
        connection,
        "SELECT slug FROM projects\n"
        "                 WHERE space_slug=?1 AND status='active' AND origin='agent_created'\n"
        "                 AND (slug=?2 OR name=?3)\n"
        "                 ORDER BY slug=?2 DESC LIMIT 1",
        read_text, space, slug, name);
  });
}

std::expected<std::vector<ProjectListRow>, Error> ProjectStore::select_project_rows(
    std::string_view space) const {
  return db_.with_connection([&](sqlite3* connection) {
    // Active rows come first only because "active" sorts before "archived" as text ("c" before
    // "r"). A further status would be placed by its spelling.
    return query_rows<ProjectListRow>(
        connection,
        "SELECT slug, status, origin FROM projects WHERE space_slug=?1\n"
        "                 ORDER BY status, slug",
        [](const Statement& row) -> std::expected<ProjectListRow, Error> {
          return ProjectListRow{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
        },
        space);
  });
}

// Has neither a space filter nor an ORDER BY, so callers must not count on a particular order.
// ProjectsManager::sync_inferred_active_from_path sorts its matches itself.
std::expected<std::vector<ProjectKey>, Error> ProjectStore::select_active_project_keys() const {
  return db_.with_connection([](sqlite3* connection) {
    return query_rows<ProjectKey>(connection,
                                  "SELECT space_slug, slug FROM projects WHERE status='active'",
                                  [](const Statement& row) -> std::expected<ProjectKey, Error> {
                                    return ProjectKey{TRY(row.text(0)), TRY(row.text(1))};
                                  });
  });
}

// Gives the stored text as it is, in the form "space/slug". ProjectsManager::active splits it and
// treats an empty text like a missing one.
std::expected<std::optional<std::string>, Error> ProjectStore::select_active_project() const {
  return storage::AppState(db_).get(kActiveProjectKey);
}

// The value is stored without a look at the projects table, so the caller must pass an existing
// project in the "space/slug" form.
std::expected<void, Error> ProjectStore::set_active_project(std::string_view value) const {
  return storage::AppState(db_).set(kActiveProjectKey, value);
}

// The path text that the active project was last inferred from. ProjectsManager compares it with
// the next path to tell whether a new inference is needed.
std::expected<std::optional<std::string>, Error> ProjectStore::select_active_project_inferred_path()
    const {
  return storage::AppState(db_).get(kActiveProjectInferredPathKey);
}

// Kept apart from the active project itself, so that a path outside all projects can be remembered
// while no project is active.
std::expected<void, Error> ProjectStore::set_active_project_inferred_path(
    std::string_view value) const {
  return storage::AppState(db_).set(kActiveProjectInferredPathKey, value);
}

}  // namespace tavolen::core::projects
