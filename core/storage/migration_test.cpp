/*
 * Builds database files as older schema versions left them, opens them through `Db::open`, and
 * compares schema, rows and version stamp with what the migration should produce. The files are
 * prepared and inspected over raw connections, which run no migration, and each of these is closed
 * before the next opening. The remaining tests cover openings that fail and copies that share a
 * connection. The current version is written out as 15, so adding a step to the ladder means
 * changing these numbers too.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/storage/db.h"
#include "core/storage/schema.h"
#include "core/testing/db_fixture.h"
#include "testing/temp_dir.h"
#include "third_party/sqlite_extensions.h"

namespace tavolen::core::storage {
namespace {

using tavolen::testing::TempDir;
using testing_support::describe_schema;
using testing_support::exec;
using testing_support::rows;
using testing_support::scalar;

// A raw connection to a file, for building databases as older versions of
// the program left them.
Connection open_raw(const std::filesystem::path& path) {
  // Registered before the connection is opened, as `Db::open` does, because the vector tables in
  // the schema need the extension.
  EXPECT_TRUE(tavolen::sqlite::register_vec0().has_value());
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  return Connection(raw);
}

// Leaves a file as a program of schema version `version` left it: the first
// `version` steps of the ladder and the version stamp.
void build_file_at_version(const std::filesystem::path& path, std::int64_t version) {
  // Version 7 runs the entries at index 0 to 6; version 0 runs none and leaves a database without
  // tables.
  auto connection = open_raw(path);
  for (std::int64_t step = 0; step < version; ++step) {
    exec(connection.get(), std::string(migration_steps()[static_cast<std::size_t>(step)].sql));
  }
  exec(connection.get(), "PRAGMA user_version = " + std::to_string(version));
}

// Shows the file as it stands on disk; going through `Db::open` would migrate it before it could
// be looked at.
std::vector<std::string> raw_rows(const std::filesystem::path& path, const std::string& sql) {
  auto connection = open_raw(path);
  return rows(connection.get(), sql);
}

// The expected schema comes from a newly created file rather than a written list, so it follows
// the ladder when steps are added.
std::vector<std::string> fresh_schema() {
  TempDir scratch;
  auto db = Db::open(scratch.path() / "fresh.db");
  EXPECT_TRUE(db.has_value());
  return db->with_connection(describe_schema);
}

class MigrationFromVersion : public ::testing::TestWithParam<int> {};

TEST_P(MigrationFromVersion, EndsWithTheSameSchemaAsANewFile) {
  TempDir scratch;
  const auto path = scratch.path() / "tavolen.db";
  build_file_at_version(path, GetParam());

  auto db = Db::open(path);
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 15);
  EXPECT_EQ(db->with_connection(describe_schema), fresh_schema());
}

// The range leaves out its end, so the files start at versions 0 to 14, each at least one step
// short of 15.
INSTANTIATE_TEST_SUITE_P(EveryOlderVersion, MigrationFromVersion, ::testing::Range(0, 15));

TEST(Migration, AVersion7FileKeepsItsRowsAndTurnsTheActiveProjectIntoTheActiveSpace) {
  TempDir scratch;
  const auto path = scratch.path() / "tavolen.db";
  build_file_at_version(path, 7);
  {
    auto connection = open_raw(path);
    // One project has a last active time and the other NULL, so both cases pass through the
    // migration. The active project's value includes its quotation marks and must arrive unchanged
    // under the new key, while the 'other' row shows that unrelated settings stay as they are.
    exec(connection.get(),
         "INSERT INTO projects (slug, status, created_at, last_active_at) "
         "VALUES ('alpha', 'archived', 100, 200), ('beta', 'active', 300, NULL);"
         "INSERT INTO app_state (key, value) VALUES ('active_project', '\"alpha\"'),"
         " ('other', 'kept');"
         "INSERT INTO episodic_turns (conversation_id, turn_index, role, content, created_at,"
         " source) VALUES ('c1', 0, 'user', 'hello there', 5, 'chat');");
  }

  auto db = Db::open(path);
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 15);
  // The rows inserted above name no path or origin; after the migration these read NULL and
  // 'vault_managed'.
  EXPECT_EQ(rows(*db,
                 "SELECT slug, status, created_at, last_active_at, path, origin "
                 "FROM spaces ORDER BY slug"),
            (std::vector<std::string>{"alpha|archived|100|200|NULL|vault_managed",
                                      "beta|active|300|NULL|NULL|vault_managed"}));
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM projects"), 0) << "the new projects table is empty";
  EXPECT_EQ(rows(*db, "SELECT key, value FROM app_state ORDER BY key"),
            (std::vector<std::string>{"active_space|\"alpha\"", "other|kept"}));
  EXPECT_EQ(rows(*db, "SELECT content, processed_dream_at FROM episodic_turns"),
            std::vector<std::string>{"hello there|NULL"});
  // The turn was stored before the migration, so finding it by a word shows that the full-text
  // index still covers old rows.
  EXPECT_EQ(rows(*db,
                 "SELECT rowid FROM episodic_turns_fts WHERE episodic_turns_fts "
                 "MATCH 'hello'"),
            std::vector<std::string>{"1"});
  // A project of a migrated space can be created and follows its space.
  exec(*db,
       "INSERT INTO projects (space_slug, slug, name, created_at) "
       "VALUES ('beta', 'p', 'P', 1)");
  // Deleting the space removes its project through the foreign key, which SQLite enforces here
  // because `from_connection` switches foreign keys on.
  exec(*db, "DELETE FROM spaces WHERE slug = 'beta'");
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM projects"), 0);
}

TEST(Migration, AFailingStepLeavesTheFileAsItWas) {
  TempDir scratch;
  const auto path = scratch.path() / "tavolen.db";
  build_file_at_version(path, 7);
  {
    // Step 10 creates running_agents; an object of that name makes it fail
    // after steps 8 and 9 have already run inside the transaction.
    auto connection = open_raw(path);
    // The project and the active_project setting give the earlier steps data to move, so a
    // rollback that was incomplete would show in the rows as well as in the schema.
    exec(connection.get(),
         "CREATE TABLE running_agents (x);"
         "INSERT INTO projects (slug, created_at) VALUES ('alpha', 1);"
         "INSERT INTO app_state (key, value) VALUES ('active_project', 'alpha');");
  }
  const auto schema_before =
      raw_rows(path, "SELECT type, name, sql FROM sqlite_schema ORDER BY name");

  auto db = Db::open(path);
  ASSERT_FALSE(db.has_value());
  ASSERT_EQ(db.error().kind(), Error::Kind::Sqlite);
  EXPECT_EQ(db.error().sqlite_error()->code, SQLITE_ERROR);
  // The exact message ties the failure to the table planted above and not to some earlier step.
  EXPECT_EQ(db.error().sqlite_error()->message, "table running_agents already exists");

  EXPECT_EQ(raw_rows(path, "PRAGMA user_version"), std::vector<std::string>{"7"});
  EXPECT_EQ(raw_rows(path, "SELECT type, name, sql FROM sqlite_schema ORDER BY name"),
            schema_before);
  EXPECT_EQ(raw_rows(path, "SELECT key, value FROM app_state"),
            std::vector<std::string>{"active_project|alpha"});

  // Once the obstacle is gone the next open runs the same steps again.
  { exec(open_raw(path).get(), "DROP TABLE running_agents"); }
  auto retried = Db::open(path);
  ASSERT_TRUE(retried.has_value()) << retried.error().to_string();
  EXPECT_EQ(scalar(*retried, "PRAGMA user_version"), 15);
  EXPECT_EQ(rows(*retried, "SELECT key FROM app_state"), std::vector<std::string>{"active_space"});
}

TEST(Migration, ACurrentOrNewerFileIsOpenedWithoutAnySchemaStatement) {
  // The file holds a version stamp and no tables, so a single step run by mistake would leave
  // something in `sqlite_schema`. The values cover a version equal to the current one, one just
  // above it and one far above it.
  for (const std::int64_t version : {15, 16, 40}) {
    TempDir scratch;
    const auto path = scratch.path() / "tavolen.db";
    { exec(open_raw(path).get(), "PRAGMA user_version = " + std::to_string(version)); }

    auto db = Db::open(path);
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), version);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_schema"), 0) << "version " << version;
  }
}

// A version below zero counts as older than the first step, so the result must match that of a new
// file.
TEST(Migration, ANegativeVersionRunsTheWholeLadder) {
  TempDir scratch;
  const auto path = scratch.path() / "tavolen.db";
  { exec(open_raw(path).get(), "PRAGMA user_version = -3"); }

  auto db = Db::open(path);
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 15);
  EXPECT_EQ(db->with_connection(describe_schema), fresh_schema());
}

TEST(Migration, OpeningTwiceLeavesTheDataAlone) {
  TempDir scratch;
  const auto path = scratch.path() / "tavolen.db";
  {
    auto first = Db::open(path);
    ASSERT_TRUE(first.has_value());
    exec(*first, "INSERT INTO app_state (key, value) VALUES ('k', 'v')");
  }
  auto second = Db::open(path);
  ASSERT_TRUE(second.has_value()) << second.error().to_string();
  EXPECT_EQ(rows(*second, "SELECT value FROM app_state WHERE key = 'k'"),
            std::vector<std::string>{"v"});
}

TEST(DbOpen, ReportsWhyTheFileCannotBeOpened) {
  TempDir scratch;
  const auto blocker = scratch.path() / "plain-file";
  { exec(open_raw(blocker).get(), "CREATE TABLE t (x)"); }

  // A parent of this path is a regular file, so creating the directories fails with an I/O error
  // before SQLite is reached.
  auto under_a_file = Db::open(blocker / "sub" / "tavolen.db");
  ASSERT_FALSE(under_a_file.has_value());
  EXPECT_EQ(under_a_file.error().kind(), Error::Kind::Io) << under_a_file.error().to_string();

  // Creating the file reports that the path exists, which `Db::open` accepts; it is SQLite that
  // then refuses the directory.
  auto directory_as_file = Db::open(scratch.path());
  ASSERT_FALSE(directory_as_file.has_value());
  EXPECT_EQ(directory_as_file.error().kind(), Error::Kind::Sqlite);
  EXPECT_EQ(directory_as_file.error().sqlite_error()->code, SQLITE_CANTOPEN);

  // Built as a `std::string` because a C string would end at the NUL. The path is turned down
  // before anything is created on disk.
  auto with_nul = Db::open(std::string("tavolen") + '\0' + ".db");
  ASSERT_FALSE(with_nul.has_value());
  EXPECT_EQ(with_nul.error().kind(), Error::Kind::Sqlite);
}

TEST(DbOpen, CopiesShareOneConnection) {
  TempDir scratch;
  auto db = Db::open(scratch.path() / "tavolen.db");
  ASSERT_TRUE(db.has_value());
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is what is tested
  const Db copy = *db;
  // A temporary table is visible only to the connection that created it, so finding it through the
  // copy proves that both use the same one.
  exec(*db, "CREATE TEMP TABLE only_on_this_connection (x)");
  EXPECT_EQ(scalar(copy, "SELECT count(*) FROM temp.sqlite_schema"), 1);
}

}  // namespace
}  // namespace tavolen::core::storage
