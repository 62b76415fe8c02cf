/*
 * Exercises the store through its public calls: reading after writes, limits, unreadable payloads
 * and change announcements. Points are mostly written through the store itself; raw SQL serves to
 * plant a bad text and to make a write fail.
 */
#include "core/widget_data/widget_data_store.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/testing/db_fixture.h"

namespace tavolen::core::widget_data {
namespace {

using nlohmann::json;

class WidgetDataStoreTest : public storage::testing_support::FreshDbTest {
 protected:
  // The base set-up comes first, since the store is built from its db_.
  void SetUp() override {
    FreshDbTest::SetUp();
    store_ = std::make_unique<WidgetDataStore>(*db_);
  }

  // ASSERT_TRUE leaves just this helper; the calling test is marked failed but runs on.
  void write(const std::string& name, const json& payload, std::int64_t ts) {
    const auto written = store_->write(name, payload, ts);
    ASSERT_TRUE(written.has_value()) << written.error().to_string();
  }

  std::unique_ptr<WidgetDataStore> store_;
};

TEST_F(WidgetDataStoreTest, ReadsTheNewestPointsOfOneSeries) {
  EXPECT_EQ(store_->read("temp", 50).value(), std::vector<json>{});
  // Written out of order, so the order read back must come from the query.
  for (std::int64_t ts : {3, 1, 5, 2, 4}) write("temp", {{"at", ts}}, ts);
  write("other", 9, 9);
  // A second point at 5 makes six in "temp"; the newest three are then 5, 5 and 4.
  write("temp", "again", 5);

  EXPECT_EQ(store_->read("temp", 0).value(), std::vector<json>{});
  const auto newest = store_->read("temp", 3).value();
  ASSERT_EQ(newest.size(), 3u);
  // Equal time stamps both stay, in the database's order.
  EXPECT_EQ(newest[0]["ts"], 5);
  EXPECT_EQ(newest[1]["ts"], 5);
  EXPECT_EQ(newest[2], (json{{"payload", {{"at", 4}}}, {"ts", 4}}));
  // The point in "other" is not among the six.
  EXPECT_EQ(store_->read("temp", -1)->size(), 6u);
}

TEST_F(WidgetDataStoreTest, AStoredTextThatIsNotJsonReadsAsNull) {
  storage::testing_support::exec(
      *db_, "INSERT INTO widget_data(name, ts, payload_json) VALUES ('s', 1, 'not json')");
  EXPECT_EQ(store_->read("s", 5).value(), (std::vector<json>{{{"payload", nullptr}, {"ts", 1}}}));
}

TEST_F(WidgetDataStoreTest, EveryWriteAnnouncesItsNameOnceAndAFailedOneNothing) {
  auto early = store_->subscribe();
  write("a", 1, 1);
  // This receiver joins after the first "a", so it gets "b" and the second "a" but not the first.
  auto late = store_->subscribe();
  write("b", 2, 2);
  write("a", 3, 3);
  EXPECT_EQ(early.try_recv(), std::optional<std::string>("a"));
  EXPECT_EQ(early.try_recv(), std::optional<std::string>("b"));
  EXPECT_EQ(early.try_recv(), std::optional<std::string>("a"));
  EXPECT_EQ(early.try_recv(), std::nullopt);
  EXPECT_EQ(late.try_recv(), std::optional<std::string>("b"));

  // Without the table the insert fails, so "c" is never sent: `late` still holds the "a" written
  // at 3 and then is empty.
  storage::testing_support::exec(*db_, "DROP TABLE widget_data");
  EXPECT_FALSE(store_->write("c", 1, 1).has_value());
  EXPECT_EQ(late.try_recv(), std::optional<std::string>("a"));
  EXPECT_EQ(late.try_recv(), std::nullopt);
}

}  // namespace
}  // namespace tavolen::core::widget_data
