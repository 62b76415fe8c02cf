/*
 * Checks what opening a database leaves on disk and when it is refused: the modes of new
 * directories and files, a name that resembles a URI, and connections that cannot write. The tests
 * work on real files in a temporary directory and look at them through the file system as well as
 * through SQL. The umask and the current directory belong to the whole process, so the tests that
 * change them set them back.
 */
#include "core/storage/db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace tavolen::core::storage {
namespace {

namespace fs = std::filesystem;
using tavolen::testing::TempDir;

// Keeps the permission bits and drops the file type, so the result compares directly with an octal
// mode.
mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

std::expected<void, Error> write_a_row(const Db& db) {
  return db.with_connection([](sqlite3* connection) -> std::expected<void, Error> {
    const char* sql = "CREATE TABLE IF NOT EXISTS probe(x); INSERT INTO probe VALUES (1)";
    if (sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      return std::unexpected(Error::internal(sqlite3_errmsg(connection)));
    }
    return {};
  });
}

TEST(DbOpen, NewDirectoriesAndTheDatabaseArePrivateExistingDirectoriesKeepTheirMode) {
  TempDir dir;
  // With a umask of 022 a directory made with default permissions would get 0755, so the 0700
  // expected below can only come from the opening itself.
  const mode_t old_umask = ::umask(022);
  fs::create_directories(dir.path() / "shared");
  ::chmod((dir.path() / "shared").c_str(), 0755);
  auto db = Db::open(dir.path() / "shared" / "data" / "deeper" / "tavolen.db");
  ::umask(old_umask);
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  ASSERT_TRUE(write_a_row(*db).has_value());

  EXPECT_EQ(mode_of(dir.path() / "shared"), 0755u);
  EXPECT_EQ(mode_of(dir.path() / "shared" / "data"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "shared" / "data" / "deeper"), 0700u);
  // The last connection to close normally removes the log and its shared-memory file, so the modes
  // are read while `db` is still open.
  for (const char* name : {"tavolen.db", "tavolen.db-wal", "tavolen.db-shm"}) {
    EXPECT_EQ(mode_of(dir.path() / "shared" / "data" / "deeper" / name), 0600u) << name;
  }
}

TEST(DbOpen, ANameThatLooksLikeAUriIsAPlainFile) {
  TempDir dir;
  const fs::path before = fs::current_path();
  // The name has to be relative: SQLite recognises a URI only when the name begins with "file:",
  // which an absolute path would not.
  fs::current_path(dir.path());
  {
    auto db = Db::open("file:x?mode=memory");
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    EXPECT_TRUE(write_a_row(*db).has_value());
  }
  {
    auto again = Db::open("file:x?mode=memory");
    ASSERT_TRUE(again.has_value());
    const auto rows = again->with_connection([](sqlite3* connection) {
      // Stays -1 if the query fails, which keeps a failure apart from an empty table.
      int count = -1;
      sqlite3_exec(
          connection, "SELECT count(*) FROM probe",
          [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = std::atoi(values[0]);
            return 0;
          },
          &count, nullptr);
      return count;
    });
    EXPECT_EQ(rows, 1) << "the row was written to the file, not to memory";
  }
  fs::current_path(before);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "file:x?mode=memory"));
}

TEST(DbOpen, AConnectionThatCannotWriteFailsTheOpening) {
  TempDir dir;
  const fs::path path = dir.path() / "tavolen.db";
  // Leaves a migrated file behind, already in write-ahead-log mode, so the read-only connection
  // below has only its missing write access to fail on.
  ASSERT_TRUE(Db::open(path).has_value());

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto read_only = Db::from_connection(Connection(raw));
  ASSERT_FALSE(read_only.has_value());
  EXPECT_NE(read_only.error().to_string().find("the database cannot be written"), std::string::npos)
      << read_only.error().to_string();

  if (::geteuid() != 0) {  // permissions do not bind the superuser
    ::chmod(path.c_str(), 0444);
    auto opened = Db::open(path);
    ASSERT_FALSE(opened.has_value());
    EXPECT_NE(opened.error().to_string().find("the database cannot be written"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavolen::core::storage
