/*
 * Runs the SQL for the `spaces` table and reads and writes the active-space settings through
 * AppState. Most methods pass a lambda to `with_connection`, which runs one statement with bound
 * values and turns the result rows into small structs, reading columns by position. Errors from
 * the statement or from a column come back through the return value. Status and origin travel as
 * raw text; SpacesManager interprets them and decides the order in which these calls are combined
 * with work on disk.
 */
#include "core/spaces/space_store.h"

#include "base/try.h"
#include "base/utf8.h"
#include "base/wall_clock.h"
#include "core/storage/app_state.h"
#include "core/storage/query_rows.h"

namespace tavolen::core::spaces {

using storage::query_first_row;
using storage::query_rows;
using storage::run_statement;
using storage::Statement;

namespace {

// The placeholders are numbered, so the arguments must be passed in this order: the new value
// first, then the slug.
constexpr std::string_view kUpdatePath = "UPDATE spaces SET path=?1 WHERE slug=?2";
constexpr std::string_view kTouch =
    "UPDATE spaces SET last_active_at=?1 WHERE slug=?2 AND status='active'";

std::expected<std::string, Error> read_text(const Statement& row) { return row.text(0); }

// Serves the queries that select slug and then path; a query with another column order needs its
// own reader. The slug must be readable text, while the path may be NULL.
std::expected<SpacePathRow, Error> read_path_row(const Statement& row) {
  return SpacePathRow{TRY(row.text(0)), TRY(row.optional_text(1))};
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
  return base::to_lossy_utf8(path.native());
}

std::expected<void, Error> SpaceStore::insert_space_row(std::string_view slug,
                                                        const std::filesystem::path& folder,
                                                        SpaceOrigin origin) const {
  // `excluded` names the row that the insert tried to add, so a conflict copies the new values
  // from there. An archived row created at 1 and last active at 7 becomes active, gets the present
  // time and loses its stamp. With the new creation time it also moves in the listing, which sorts
  // by that column.
  return db_.with_connection([&](sqlite3* connection) {
    return run_statement(
        connection,
        "INSERT INTO spaces(slug, status, created_at, last_active_at, path, origin)\n"
        "                 VALUES (?1, 'active', ?2, NULL, ?3, ?4)\n"
        "                 ON CONFLICT(slug) DO UPDATE SET status='active',\n"
        "                   created_at=excluded.created_at, last_active_at=NULL,\n"
        "                   path=excluded.path, origin=excluded.origin",
        slug, base::wall_clock_ms(), path_text(folder), to_text(origin));
  });
}

std::expected<void, Error> SpaceStore::insert_vault_managed_spaces(
    const std::vector<std::pair<std::string, std::filesystem::path>>& spaces) const {
  // The return type is spelled out because the lambda leaves in two ways, through TRY with an
  // error and through `return {}`, and neither form lets the compiler deduce it.
  return db_.with_connection([&](sqlite3* connection) -> std::expected<void, Error> {
    for (const auto& [slug, folder] : spaces) {
      // The conflict is settled inside the statement, so no earlier lookup is needed. With rows
      // {old} and pairs {old, fresh}, only `fresh` is added, and `old` keeps its status, path and
      // origin. The clock is read for each pair; pairs that get the same millisecond are still
      // listed in their insertion order through the rowid.
      TRY(run_statement(
          connection,
          "INSERT OR IGNORE INTO spaces(slug, status, created_at, last_active_at, path, origin)\n"
          "                 VALUES (?1, 'active', ?2, NULL, ?3, ?4)",
          slug, base::wall_clock_ms(), path_text(folder), to_text(SpaceOrigin::VaultManaged)));
    }
    return {};
  });
}

std::expected<void, Error> SpaceStore::update_space_path(const std::filesystem::path& folder,
                                                         std::string_view slug) const {
  // An unknown slug matches no row and still gives success, so a caller that must know whether the
  // row exists has to ask `space_row_exists`. The other updates and the delete below behave the
  // same way.
  return db_.with_connection([&](sqlite3* connection) {
    return run_statement(connection, kUpdatePath, path_text(folder), slug);
  });
}

std::expected<void, Error> SpaceStore::update_space_path_on_remap(
    const std::filesystem::path& folder, std::string_view slug) const {
  return update_space_path(folder, slug);
}

std::expected<void, Error> SpaceStore::archive_space_row(std::string_view slug) const {
  // Changes the status alone. The path, the last activity and the active-space setting stay, so
  // SpacesManager::archive handles the path and the setting itself.
  return db_.with_connection([&](sqlite3* connection) {
    return run_statement(connection, "UPDATE spaces SET status='archived' WHERE slug=?1", slug);
  });
}

std::expected<void, Error> SpaceStore::unarchive_space_row(std::string_view slug) const {
  return db_.with_connection([&](sqlite3* connection) {
    return run_statement(connection, "UPDATE spaces SET status='active' WHERE slug=?1", slug);
  });
}

std::expected<void, Error> SpaceStore::touch_active_space(std::int64_t at_ms,
                                                          std::string_view slug) const {
  // The status test is part of the UPDATE, so no other call can archive the row between a check
  // and the stamp. Stamping an archived row changes nothing and is no error.
  return db_.with_connection(
      [&](sqlite3* connection) { return run_statement(connection, kTouch, at_ms, slug); });
}

std::expected<void, Error> SpaceStore::touch_inferred_space(std::int64_t at_ms,
                                                            std::string_view slug) const {
  return touch_active_space(at_ms, slug);
}

std::expected<void, Error> SpaceStore::delete_space_row(std::string_view slug) const {
  // Touches the table only. The folder path is stored in this row, so a caller that also removes
  // files must read it before this call.
  return db_.with_connection([&](sqlite3* connection) {
    return run_statement(connection, "DELETE FROM spaces WHERE slug=?1", slug);
  });
}

std::expected<std::optional<SpaceStatusPath>, Error> SpaceStore::select_space_status_path(
    std::string_view slug) const {
  return db_.with_connection([&](sqlite3* connection) {
    return query_first_row<SpaceStatusPath>(
        connection, "SELECT status, path FROM spaces WHERE slug=?1",
        [](const Statement& row) -> std::expected<SpaceStatusPath, Error> {
          return SpaceStatusPath{TRY(row.text(0)), TRY(row.optional_text(1))};
        },
        slug);
  });
}

std::expected<std::optional<std::string>, Error> SpaceStore::select_space_path(
    std::string_view slug) const {
  // The outer optional tells whether there is a row, the inner one whether its column holds a
  // value. Both empty cases become the same none below, while an empty string is passed on as a
  // value.
  auto path = TRY(db_.with_connection([&](sqlite3* connection) {
    return query_first_row<std::optional<std::string>>(
        connection, "SELECT path FROM spaces WHERE slug=?1",
        [](const Statement& row) { return row.optional_text(0); }, slug);
  }));
  if (!path) return std::nullopt;
  return *path;
}

std::expected<std::optional<std::string>, Error> SpaceStore::select_space_origin(
    std::string_view slug) const {
  return db_.with_connection([&](sqlite3* connection) {
    return query_first_row<std::string>(connection, "SELECT origin FROM spaces WHERE slug=?1",
                                        read_text, slug);
  });
}

std::expected<std::optional<std::int64_t>, Error> SpaceStore::select_space_last_active_at(
    std::string_view slug) const {
  // The same two-level result as in `select_space_path`: a missing row and a space that was never
  // active both give none.
  auto stamp = TRY(db_.with_connection([&](sqlite3* connection) {
    return query_first_row<std::optional<std::int64_t>>(
        connection, "SELECT last_active_at FROM spaces WHERE slug=?1",
        [](const Statement& row) { return row.optional_integer(0); }, slug);
  }));
  if (!stamp) return std::nullopt;
  return *stamp;
}

std::expected<bool, Error> SpaceStore::space_row_exists(std::string_view slug) const {
  // The query yields the constant 1 when the slug is found and no row otherwise, so the presence
  // of a result is the answer and its value is not used.
  auto found = TRY(db_.with_connection([&](sqlite3* connection) {
    return query_first_row<std::int64_t>(
        connection, "SELECT 1 FROM spaces WHERE slug=?1",
        [](const Statement& row) { return row.integer(0); }, slug);
  }));
  return found.has_value();
}

std::expected<std::vector<SpaceRow>, Error> SpaceStore::select_space_rows() const {
  return db_.with_connection([](sqlite3* connection) {
    // The row struct is filled in the order of the selected columns, so the two lists must change
    // together. One unreadable column fails the entire listing; no partial list is returned.
    return query_rows<SpaceRow>(
        connection, "SELECT slug, status, path, origin FROM spaces ORDER BY created_at, rowid",
        [](const Statement& row) -> std::expected<SpaceRow, Error> {
          return SpaceRow{TRY(row.text(0)), TRY(row.text(1)), TRY(row.optional_text(2)),
                          TRY(row.text(3))};
        });
  });
}

std::expected<std::vector<SpacePathRow>, Error> SpaceStore::select_space_paths() const {
  // There is no ORDER BY, so callers must not rely on the order of these rows. The same holds for
  // the other listings below.
  return db_.with_connection([](sqlite3* connection) {
    return query_rows<SpacePathRow>(connection, "SELECT slug, path FROM spaces", read_path_row);
  });
}

std::expected<std::vector<SpacePathRow>, Error> SpaceStore::select_space_paths_for_layout() const {
  return select_space_paths();
}

std::expected<std::vector<SpacePathRow>, Error> SpaceStore::select_space_rows_with_path() const {
  return db_.with_connection([](sqlite3* connection) {
    return query_rows<SpacePathRow>(
        connection, "SELECT slug, path FROM spaces WHERE path IS NOT NULL AND path <> ''",
        read_path_row);
  });
}

std::expected<std::vector<SpaceOriginRow>, Error> SpaceStore::select_space_origin_rows() const {
  return db_.with_connection([](sqlite3* connection) {
    // The origin is passed on exactly as stored, even if it is a word that `origin_from_text` does
    // not know.
    return query_rows<SpaceOriginRow>(
        connection, "SELECT slug, path, origin FROM spaces",
        [](const Statement& row) -> std::expected<SpaceOriginRow, Error> {
          return SpaceOriginRow{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.text(2))};
        });
  });
}

std::expected<std::vector<SpaceLayerRow>, Error> SpaceStore::select_space_layer_rows() const {
  return db_.with_connection([](sqlite3* connection) {
    return query_rows<SpaceLayerRow>(
        connection, "SELECT slug, path, origin, status FROM spaces",
        [](const Statement& row) -> std::expected<SpaceLayerRow, Error> {
          return SpaceLayerRow{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.text(2)),
                               TRY(row.text(3))};
        });
  });
}

// None means the key was never written, and "" means it was cleared. SpacesManager::active_slug
// treats both as no active space.
std::expected<std::optional<std::string>, Error> SpaceStore::select_active_space() const {
  return select_app_state_value(kActiveSpaceKey);
}

std::expected<void, Error> SpaceStore::set_active_space(
    std::optional<std::string_view> slug) const {
  // Clearing writes an empty text over the old value and leaves the key in place.
  return storage::AppState(db_).set(kActiveSpaceKey, slug.value_or(""));
}

std::expected<std::optional<std::string>, Error> SpaceStore::select_active_space_inferred_path()
    const {
  return select_app_state_value(kActiveSpaceInferredPathKey);
}

std::expected<void, Error> SpaceStore::set_active_space_inferred_path(std::string_view text) const {
  return storage::AppState(db_).set(kActiveSpaceInferredPathKey, text);
}

std::expected<std::optional<std::string>, Error> SpaceStore::select_app_state_value(
    std::string_view key) const {
  return storage::AppState(db_).get(key);
}

std::expected<void, Error> SpaceStore::set_app_state_flag_true(std::string_view key) const {
  // A marker that was never set reads as none, so readers compare with the exact text "true".
  return storage::AppState(db_).set(key, "true");
}

}  // namespace tavolen::core::spaces
