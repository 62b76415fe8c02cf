/*
 * Checks AppState against a database file in a temporary directory: what set stores comes back
 * byte for byte, remove affects one key only, and a stored value of the wrong type surfaces as an
 * error.
 */
#include "core/storage/app_state.h"

#include <gtest/gtest.h>

#include "core/storage/db.h"
#include "core/testing/db_fixture.h"
#include "testing/temp_dir.h"

namespace tavolen::core::storage {
namespace {

using tavolen::testing::TempDir;
using testing_support::exec;

TEST(AppState, StoresTextUnchangedOneValuePerKey) {
  TempDir scratch;
  auto db = Db::open(scratch.path() / "tavolen.db");
  ASSERT_TRUE(db.has_value());

  EXPECT_EQ(AppState(*db).get("k").value(), std::nullopt);
  ASSERT_TRUE(AppState(*db).set("k", "first").has_value());
  // Replaces the first value under the same key; the outer spaces and inner quotes would expose
  // any trimming or quoting.
  ASSERT_TRUE(AppState(*db).set("k", " second \"quoted\" ").has_value());
  // An empty value must stay distinct from a missing key.
  ASSERT_TRUE(AppState(*db).set("other", "").has_value());
  EXPECT_EQ(AppState(*db).get("k").value(), " second \"quoted\" ");
  EXPECT_EQ(AppState(*db).get("other").value(), "");

  ASSERT_TRUE(AppState(*db).remove("k").has_value());
  ASSERT_TRUE(AppState(*db).remove("k").has_value()) << "deleting a missing key succeeds";
  EXPECT_EQ(AppState(*db).get("k").value(), std::nullopt);
  EXPECT_EQ(AppState(*db).get("other").value(), "");
}

TEST(AppState, AValueThatIsNotTextIsAStorageError) {
  TempDir scratch;
  auto db = Db::open(scratch.path() / "tavolen.db");
  ASSERT_TRUE(db.has_value());
  // Written with raw SQL because set() only takes text; x'0102' is a two-byte blob.
  exec(*db, "INSERT INTO app_state (key, value) VALUES ('n', x'0102')");
  const auto read = AppState(*db).get("n");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind(), Error::Kind::Sqlite);
}

}  // namespace
}  // namespace tavolen::core::storage
