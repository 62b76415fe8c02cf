/*
 * Exports temporary data directories in both forms and checks what arrives. Archives are read back
 * with libarchive's own reader and not with project code, then compared by name and content. The
 * fixture lays out a small vault and sessions, while the database test builds a real database and
 * keeps writing to it during both exports. The other cases cover links, older copies at the
 * destination and destinations that must be refused.
 */
#include "core/places/export_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/try.h"
#include "core/storage/db.h"
#include "core/storage/statement.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::places {
namespace {

// Writes the file, making its missing folders first.
void put_export_file(const std::filesystem::path& path, std::string_view text) {
  // Existing folders are accepted, so several files can be put under one parent in any order.
  std::filesystem::create_directories(path.parent_path());
  tavolen::testing::write_file(path, text);
}

namespace fs = std::filesystem;
using tavolen::testing::read_file;
using tavolen::testing::TempDir;

// The archive's entries in order: name and content (empty for a directory,
// whose name ends in "/").
std::vector<std::pair<std::string, std::string>> read_archive(const fs::path& file) {
  std::vector<std::pair<std::string, std::string>> entries;
  archive* reader = archive_read_new();
  // Just the gzip filter and the tar reader are enabled, so output in another container would not
  // be readable here.
  archive_read_support_filter_gzip(reader);
  archive_read_support_format_gnutar(reader);
  EXPECT_EQ(archive_read_open_filename(reader, file.c_str(), 1 << 16), ARCHIVE_OK)
      << archive_error_string(reader);
  archive_entry* entry = nullptr;
  // The loop ends at the end of the archive and equally at an error. A damaged archive thus yields
  // fewer entries, which shows when the caller compares them.
  while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    std::string name = archive_entry_pathname(entry);
    std::string content;
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      if (!name.ends_with('/')) name += "/";
    } else {
      char buffer[8192];
      // archive_read_data gives the number of bytes read, zero at the end of the entry and a
      // negative number on error; the last two both end the loop.
      for (la_ssize_t got; (got = archive_read_data(reader, buffer, sizeof buffer)) > 0;) {
        content.append(buffer, static_cast<std::size_t>(got));
      }
    }
    entries.emplace_back(std::move(name), std::move(content));
  }
  EXPECT_EQ(archive_read_close(reader), ARCHIVE_OK);
  archive_read_free(reader);
  return entries;
}

std::map<std::string, std::string> as_map(
    const std::vector<std::pair<std::string, std::string>>& entries) {
  // Directory listings come in no fixed order, so tests compare by name. If a name occurred twice,
  // the map would keep one of the two.
  return {entries.begin(), entries.end()};
}

// A failed query gives -1, which fails both checks made on the result: it is below 400, and -1 % 2
// is -1, not 0.
std::int64_t count_rows(const storage::Db& db) {
  return db
      .with_connection([](sqlite3* connection) -> std::expected<std::int64_t, Error> {
        auto statement = TRY(storage::Statement::prepare(connection, "SELECT COUNT(*) FROM pairs"));
        TRY(statement.step());
        return statement.integer(0);
      })
      .value_or(-1);
}

class ExportArchiveTest : public ::testing::Test {
 protected:
  // The fixture names this directory but does not create it; a test that puts nothing there
  // exports from a path that is missing.
  fs::path data_dir() const { return temp_.path() / "data"; }
  void lay_out_vault_and_sessions() {
    put_export_file(data_dir() / "vault" / "notes" / "a.md", "alpha");
    put_export_file(data_dir() / "vault" / "b.md", "beta");
    put_export_file(data_dir() / "sessions" / "2026" / "t.jsonl", "{\"kind\":\"meta\"}\n");
    // Lies beside the exported items, to show that an export takes the named items and not the
    // whole data directory.
    put_export_file(data_dir() / "browser-profile" / "Cookies", "not exported");
  }
  TempDir temp_;
};

TEST_F(ExportArchiveTest, TheArchiveHoldsTheItemsAsATarInsideABareGzipStream) {
  lay_out_vault_and_sessions();
  const fs::path dest = temp_.path() / "out" / "new" / "export.tar.gz";  // parents missing
  // An expected compares equal to a path only when it holds a value, so this checks success and
  // the returned path together.
  ASSERT_EQ(export_archive(data_dir(), dest, false), dest);
  const auto entries = as_map(read_archive(dest));
  EXPECT_EQ(entries, (std::map<std::string, std::string>{
                         {"vault/", ""},
                         {"vault/notes/", ""},
                         {"vault/notes/a.md", "alpha"},
                         {"vault/b.md", "beta"},
                         {"sessions/", ""},
                         {"sessions/2026/", ""},
                         {"sessions/2026/t.jsonl", "{\"kind\":\"meta\"}\n"}}));
  // gzip magic, deflate, no flags (no name, no comment), modification time 0.
  const std::string bytes = read_file(dest);
  // A gzip header without optional fields is 10 bytes long. The first eight are compared: two of
  // magic, one for the method, one of flags and four of time.
  ASSERT_GE(bytes.size(), 10u);
  // The length is passed because the literal contains NUL bytes, at which the plain constructor
  // would stop.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8));

  // Vault only: the transcripts stay out, and the archive is replaced.
  ASSERT_TRUE(export_archive(data_dir(), dest, true));
  for (const auto& [name, content] : read_archive(dest)) {
    EXPECT_TRUE(name.starts_with("vault/")) << name;
  }
}

TEST_F(ExportArchiveTest, ALinkIntoALoopIsFollowedOnce) {
  put_export_file(data_dir() / "vault" / "a.md", "alpha");
  // This link resolves to the vault's own inode, already visited, and must add nothing. The link
  // made below leads outside the data directory and must be entered, with its file listed under
  // the link's name.
  fs::create_symlink(data_dir() / "vault", data_dir() / "vault" / "self");
  put_export_file(temp_.path() / "linked" / "c.md", "gamma");
  fs::create_symlink(temp_.path() / "linked", data_dir() / "vault" / "linked");
  const fs::path dest = temp_.path() / "loop.tar.gz";
  ASSERT_TRUE(export_archive(data_dir(), dest, false));
  EXPECT_EQ(as_map(read_archive(dest)),
            (std::map<std::string, std::string>{{"vault/", ""},
                                                {"vault/a.md", "alpha"},
                                                {"vault/linked/", ""},
                                                {"vault/linked/c.md", "gamma"}}));
  const fs::path folder = temp_.path() / "loop-folder";
  ASSERT_EQ(export_folder(data_dir(), folder, false), std::vector<std::string>{"vault"});
  EXPECT_EQ(read_file(folder / "vault" / "linked" / "c.md"), "gamma");
  // Not even an empty directory may appear: the repeat is detected before the directory callback
  // runs.
  EXPECT_FALSE(fs::exists(folder / "vault" / "self"));
}

TEST_F(ExportArchiveTest, TheFolderFormCopiesThePresentItemsOverOlderCopies) {
  const fs::path dest = temp_.path() / "copy";
  // Nothing to export: an empty destination.
  ASSERT_EQ(export_folder(data_dir(), dest, false), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(dest));

  lay_out_vault_and_sessions();
  // Two older files: this one has a counterpart in the vault and must be overwritten, the next has
  // none and must survive.
  put_export_file(dest / "vault" / "b.md", "older beta");
  put_export_file(dest / "vault" / "stale.md", "left alone");
  // No database was laid out, so the returned list leaves it out instead of the export failing.
  ASSERT_EQ(export_folder(data_dir(), dest, false),
            (std::vector<std::string>{"vault", "sessions"}));
  EXPECT_EQ(read_file(dest / "vault" / "b.md"), "beta");
  EXPECT_EQ(read_file(dest / "vault" / "notes" / "a.md"), "alpha");
  EXPECT_EQ(read_file(dest / "vault" / "stale.md"), "left alone");
  EXPECT_EQ(read_file(dest / "sessions" / "2026" / "t.jsonl"), "{\"kind\":\"meta\"}\n");
  EXPECT_FALSE(fs::exists(dest / "browser-profile"));

  const fs::path vault_only = temp_.path() / "vault-only";
  ASSERT_EQ(export_folder(data_dir(), vault_only, true), std::vector<std::string>{"vault"});
  EXPECT_FALSE(fs::exists(vault_only / "sessions"));
}

TEST_F(ExportArchiveTest, BadDestinationsFail) {
  lay_out_vault_and_sessions();
  // The explicit length of 12 keeps the NUL and what follows it; without it the string would end
  // after "out".
  const fs::path nul(std::string("out\0x.tar.gz", 12));
  const auto archived = export_archive(data_dir(), temp_.path() / nul, false);
  ASSERT_FALSE(archived);
  // The comparison with npos must be false, so the message has to contain the text.
  EXPECT_EQ(archived.error().to_string().find("file name contained an unexpected NUL byte") ==
                std::string::npos,
            false)
      << archived.error().to_string();
  EXPECT_FALSE(export_folder(data_dir(), temp_.path() / nul, false));
  // A directory where the archive should go; a file where the folder should go.
  fs::create_directories(temp_.path() / "taken");
  EXPECT_FALSE(export_archive(data_dir(), temp_.path() / "taken", false));
  put_export_file(temp_.path() / "file", "x");
  EXPECT_FALSE(export_folder(data_dir(), temp_.path() / "file", false));
  // The refused export must leave the file in its way unchanged.
  EXPECT_EQ(read_file(temp_.path() / "file"), "x");
}

// A database written to while it is exported: the copy holds every
// transaction committed before the export began, those still only in the
// write-ahead log included, and no half of one.
TEST_F(ExportArchiveTest, TheDatabaseIsASnapshotOfTheLiveFileWithItsLog) {
  auto db = storage::Db::open(data_dir() / "tavolen.db");
  ASSERT_TRUE(db);
  // No checkpoints: what the writer commits stays in the write-ahead log.
  ASSERT_TRUE(db->with_connection([](sqlite3* connection) -> std::expected<void, Error> {
    TRY(storage::run_statement(connection, "PRAGMA wal_autocheckpoint = 0"));
    return storage::run_statement(connection, "CREATE TABLE pairs(n INTEGER)");
  }));
  // Both rows of a pair go in within one transaction, so a consistent copy has an even number of
  // rows, and an odd count would reveal half a transaction.
  auto write_pair = [&db](std::int64_t n) {
    return db->with_connection([n](sqlite3* connection) -> std::expected<void, Error> {
      TRY(storage::run_statement(connection, "BEGIN"));
      TRY(storage::run_statement(connection, "INSERT INTO pairs VALUES (?1)", n));
      TRY(storage::run_statement(connection, "INSERT INTO pairs VALUES (?1)", n));
      return storage::run_statement(connection, "COMMIT");
    });
  };
  // 200 pairs make 400 rows committed before either export starts, which is the lower bound
  // checked at the end.
  for (std::int64_t n = 0; n < 200; ++n) ASSERT_TRUE(write_pair(n));
  put_export_file(data_dir() / "vault" / "a.md", "alpha");

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (std::int64_t n = 200; !stop.load(); ++n) {
      if (!write_pair(n)) break;
    }
  });
  const fs::path dest = temp_.path() / "live.tar.gz";
  const auto archived = export_archive(data_dir(), dest, false);
  const fs::path folder = temp_.path() / "live-folder";
  const auto copied = export_folder(data_dir(), folder, false);
  // The thread is stopped and joined before the results are asserted. A failing ASSERT returns
  // from the test, and destroying a thread that is still joinable would terminate the process.
  stop = true;
  writer.join();
  ASSERT_TRUE(archived) << archived.error().to_string();
  ASSERT_EQ(copied, (std::vector<std::string>{"vault", "tavolen.db"}));

  const auto entries = as_map(read_archive(dest));
  ASSERT_TRUE(entries.contains("tavolen.db"));
  // The archived bytes need to be a file again before they can be opened as a database.
  put_export_file(temp_.path() / "from-archive" / "tavolen.db", entries.at("tavolen.db"));
  for (const fs::path& copy :
       {temp_.path() / "from-archive" / "tavolen.db", folder / "tavolen.db"}) {
    // Neither copy has a write-ahead log beside it, so the rows counted must be in the main file
    // itself.
    auto exported = storage::Db::open(copy);
    ASSERT_TRUE(exported) << copy;
    const auto rows = count_rows(*exported);
    // The writer went on during the exports, so a copy may hold more than 400 rows.
    EXPECT_GE(rows, 400) << copy;
    EXPECT_EQ(rows % 2, 0) << copy;
  }
}

}  // namespace
}  // namespace tavolen::core::places
