/*
 * Inserts rows with raw SQL into a fresh database, reads them back with the widget store's query
 * and checks the JSON points that come out. Raw inserts let a test store texts and column types
 * that a serialized payload would not have. A text that is not JSON must give a null payload,
 * while a value of the wrong SQL type must fail the read. The fixture's read() goes through
 * collect_widget_data_rows and then widget_point_to_json, so the tests cover the two together.
 */
#include "core/widget_data/widget_data_rows.h"

#include <gtest/gtest.h>

#include "base/try.h"
#include "core/testing/db_fixture.h"

namespace tavolen::core::widget_data {
namespace {

using nlohmann::json;
using storage::testing_support::exec;

class WidgetDataRowsTest : public storage::testing_support::FreshDbTest {
 protected:
  // The newest `limit` points of a series, as the widget store reads them.
  std::expected<std::vector<json>, Error> read(std::string_view name, std::int64_t limit) {
    return db_->with_connection([&](sqlite3* connection)
                                    -> std::expected<std::vector<json>, Error> {
      auto query = TRY(storage::Statement::prepare(
          connection,
          "SELECT ts, payload_json FROM widget_data WHERE name = ?1 ORDER BY ts DESC LIMIT ?2"));
      TRY(query.bind_all(name, limit));
      return widget_point_to_json(TRY(collect_widget_data_rows(query)));
    });
  }
};

TEST_F(WidgetDataRowsTest, PointsComeNewestFirstWithTheirPayloadParsed) {
  // The rows go in out of time order, and the other series holds the newest point, 50, so both the
  // sorting and the name filter show in the result.
  exec(*db_,
       "INSERT INTO widget_data (name, ts, payload_json) VALUES "
       "('temp', 10, '{\"c\": 21.5}'), ('temp', 30, 'true'), ('temp', 20, ''), "
       "('temp', -5, 'plain words'), ('temp', 40, ' [1, 2] '), ('other', 50, '1')");

  const auto points = read("temp", 10);
  ASSERT_TRUE(points.has_value()) << points.error().to_string();
  const std::vector<json> expected = {
      {{"payload", json::array({1, 2})}, {"ts", 40}},
      {{"payload", true}, {"ts", 30}},
      {{"payload", nullptr}, {"ts", 20}},
      {{"payload", {{"c", 21.5}}}, {"ts", 10}},
      {{"payload", nullptr}, {"ts", -5}},
  };
  EXPECT_EQ(*points, expected);
  // nlohmann::json keeps object keys sorted by default, so "payload" is printed before "ts".
  EXPECT_EQ(points->front().dump(), R"({"payload":[1,2],"ts":40})");

  const auto newest_two = read("temp", 2);
  ASSERT_TRUE(newest_two.has_value());
  EXPECT_EQ(newest_two->size(), 2u);
  // The limit cuts after sorting: 40 and 30 remain, so the last one is 30.
  EXPECT_EQ(newest_two->back()["ts"], 30);
}

TEST_F(WidgetDataRowsTest, AnEmptySeriesIsAnEmptyList) {
  const auto points = read("nothing", 10);
  ASSERT_TRUE(points.has_value()) << points.error().to_string();
  EXPECT_TRUE(points->empty());
}

TEST_F(WidgetDataRowsTest, ARowOfTheWrongShapeFailsTheRead) {
  // The first value is a blob where text is expected; the second is typed as text, but its bytes
  // are not valid UTF-8.
  for (const char* bad : {"x'7b7d'", "CAST(x'c328' AS TEXT)"}) {
    exec(*db_, "DELETE FROM widget_data");
    exec(*db_, std::string("INSERT INTO widget_data (name, ts, payload_json) VALUES "
                           "('s', 1, '1'), ('s', 2, ") +
                   bad + ")");
    // The row at 1 is well formed, yet one bad row fails the whole read instead of being skipped.
    const auto points = read("s", 10);
    ASSERT_FALSE(points.has_value()) << bad;
    EXPECT_EQ(points.error().kind(), Error::Kind::Sqlite) << bad;
  }
  exec(*db_, "DELETE FROM widget_data");
  // SQLite cannot turn 'late' into a number, so it stays text in the ts column.
  exec(*db_, "INSERT INTO widget_data (name, ts, payload_json) VALUES ('s', 'late', '1')");
  EXPECT_FALSE(read("s", 10).has_value()) << "ts must be an integer";
}

}  // namespace
}  // namespace tavolen::core::widget_data
