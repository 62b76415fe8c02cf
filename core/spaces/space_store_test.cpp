/*
 * Runs SpaceStore against a real database from the fixture. Rows are often prepared with raw SQL,
 * to reach states that the store's own methods would not write, and results are checked either
 * through the store or by reading the table directly. The raw reads give one string per row, with
 * columns joined by `|` and NULL spelled out, so they also show columns that the called method
 * does not return.
 */
#include "core/spaces/space_store.h"

#include <gtest/gtest.h>

#include "core/testing/db_fixture.h"

namespace tavolen::core::spaces {
namespace {

using storage::testing_support::exec;
using storage::testing_support::FreshDbTest;
using storage::testing_support::rows;

class SpaceStoreTest : public FreshDbTest {
 protected:
  // Each call builds a new store over the same database. Nothing is kept in the store itself, so a
  // later call still sees what an earlier one wrote.
  SpaceStore store() const { return SpaceStore(*db_); }
};

TEST_F(SpaceStoreTest, ReinsertingASpaceResetsItsRowAndKeepsItsProjects) {
  ASSERT_TRUE(store().insert_space_row("work", "/v/spaces/work", SpaceOrigin::VaultManaged));
  // Moves every column that the second insert must reset away from its fresh value. The creation
  // time 1 lies far in the past, so a new clock reading is sure to be larger.
  exec(*db_, "UPDATE spaces SET status='archived', last_active_at=7, created_at=1");
  exec(*db_,
       "INSERT INTO projects(space_slug, slug, name, created_at) VALUES ('work', 'plan', 'Plan', "
       "1)");

  ASSERT_TRUE(store().insert_space_row("work", "/elsewhere", SpaceOrigin::ExternalCreated));

  // The exact clock value cannot be known here, so the query compares it with 1 and the last
  // column reads 1 for true.
  EXPECT_EQ(rows(*db_, "SELECT status, last_active_at, path, origin, created_at > 1 FROM spaces"),
            std::vector<std::string>{"active|NULL|/elsewhere|external_created|1"});
  // Replacing the row would have deleted the space's projects with it.
  EXPECT_EQ(rows(*db_, "SELECT space_slug, slug FROM projects"),
            std::vector<std::string>{"work|plan"});
}

TEST_F(SpaceStoreTest, SingleRowReadsTellAMissingRowFromANullColumn) {
  EXPECT_EQ(store().select_space_status_path("none").value(), std::nullopt);
  EXPECT_EQ(store().space_row_exists("none").value(), false);
  // Gives only the two columns named, so the rest come from the table: status `active`, origin
  // `vault_managed`, and NULL for the path and the last activity.
  exec(*db_, "INSERT INTO spaces(slug, created_at) VALUES ('bare', 5)");
  EXPECT_EQ(store().select_space_status_path("bare").value(),
            (SpaceStatusPath{"active", std::nullopt}));
  EXPECT_EQ(store().select_space_path("bare").value(), std::nullopt);
  EXPECT_EQ(store().select_space_origin("bare").value(), "vault_managed");
  EXPECT_EQ(store().select_space_last_active_at("bare").value(), std::nullopt);
  EXPECT_EQ(store().space_row_exists("bare").value(), true);
}

TEST_F(SpaceStoreTest, TouchOnlyStampsActiveRows) {
  exec(*db_,
       "INSERT INTO spaces(slug, status, created_at) VALUES ('a', 'active', 1), "
       "('b', 'archived', 2)");
  ASSERT_TRUE(store().touch_active_space(42, "a"));
  // Archived row `b` is skipped, yet the call succeeds; the check below shows its stamp still
  // NULL.
  ASSERT_TRUE(store().touch_inferred_space(43, "b"));
  EXPECT_EQ(rows(*db_, "SELECT slug, last_active_at FROM spaces ORDER BY slug"),
            (std::vector<std::string>{"a|42", "b|NULL"}));
}

TEST_F(SpaceStoreTest, ListingsKeepCreationOrderAndSkipEmptyPaths) {
  // Inserted out of order on purpose. Sorting by creation time gives 1, 5, 5, 9, and the two fives
  // keep their insertion order through the rowid. The paths cover a value, an empty text and NULL.
  exec(*db_,
       "INSERT INTO spaces(slug, created_at, path, origin) VALUES ('late', 9, '/l', 'odd'), "
       "('early', 1, '', 'imported_in_place'), ('tie-first', 5, NULL, 'vault_managed'), "
       "('tie-second', 5, '/t', 'external_created')");
  const auto listed = store().select_space_rows().value();
  std::vector<std::string> order;
  order.reserve(listed.size());
  for (const auto& row : listed) order.push_back(row.slug);
  EXPECT_EQ(order, (std::vector<std::string>{"early", "tie-first", "tie-second", "late"}));
  EXPECT_EQ(listed[0].path, std::optional<std::string>(""));
  EXPECT_EQ(listed[1].path, std::nullopt);

  // Only `late` and `tie-second` have a usable path. The two listings after it do not filter, so
  // they return all four rows, the one with the origin `odd` among them.
  const auto with_path = store().select_space_rows_with_path().value();
  ASSERT_EQ(with_path.size(), 2u);
  EXPECT_EQ(store().select_space_origin_rows().value().size(), 4u);
  EXPECT_EQ(store().select_space_layer_rows().value().size(), 4u);
}

TEST_F(SpaceStoreTest, ABadColumnFailsTheWholeListing) {
  exec(*db_, "INSERT INTO spaces(slug, created_at) VALUES ('ok', 1)");
  // X'61' is a blob, not text, and SQLite stores it as such. The reader refuses it as a slug
  // although the byte would be a valid letter, and the good row `ok` is not returned either.
  exec(*db_, "INSERT INTO spaces(slug, created_at) VALUES (X'61', 2)");
  const auto listed = store().select_space_rows();
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().kind(), Error::Kind::Sqlite);
}

TEST_F(SpaceStoreTest, VaultManagedBatchLeavesExistingRows) {
  exec(*db_,
       "INSERT INTO spaces(slug, status, created_at, path, origin) "
       "VALUES ('old', 'archived', 3, '/x', 'imported_in_place')");
  // The pair for `old` carries another path, so a row overwritten by mistake would show `/new` in
  // the result.
  ASSERT_TRUE(store().insert_vault_managed_spaces({{"old", "/new"}, {"fresh", "/v/fresh"}}));
  EXPECT_EQ(rows(*db_, "SELECT slug, status, path, origin FROM spaces ORDER BY slug"),
            (std::vector<std::string>{"fresh|active|/v/fresh|vault_managed",
                                      "old|archived|/x|imported_in_place"}));
}

TEST_F(SpaceStoreTest, PathsAreStoredAsLossyText) {
  exec(*db_, "INSERT INTO spaces(slug, created_at) VALUES ('s', 1)");
  // The literal is split because a hex escape takes in all the hex digits that follow, and `b` is
  // one of them. The expected text below is split for the same reason; its three bytes are U+FFFD
  // in UTF-8.
  ASSERT_TRUE(store().update_space_path(std::filesystem::path("/v/a\xFF"
                                                              "b"),
                                        "s"));
  EXPECT_EQ(store().select_space_path("s").value(),
            "/v/a\xEF\xBF\xBD"
            "b");
}

TEST_F(SpaceStoreTest, ActiveSpaceSettingsArePlainText) {
  // Before the first write there is no value at all, whereas clearing later leaves an empty text.
  EXPECT_EQ(store().select_active_space().value(), std::nullopt);
  ASSERT_TRUE(store().set_active_space("work"));
  EXPECT_EQ(store().select_active_space().value(), "work");
  ASSERT_TRUE(store().set_active_space(std::nullopt));
  EXPECT_EQ(store().select_active_space().value(), "");
  ASSERT_TRUE(store().set_active_space_inferred_path("/v/x.md"));
  EXPECT_EQ(store().select_active_space_inferred_path().value(), "/v/x.md");
  ASSERT_TRUE(store().set_app_state_flag_true("place_layer_migrated"));
  EXPECT_EQ(store().select_app_state_value("place_layer_migrated").value(), "true");
}

}  // namespace
}  // namespace tavolen::core::spaces
