/*
 * Writes points through the tool and reads them back from the store, with a counting clock in
 * place of real time so that timestamps can be checked exactly. It also listens for the store's
 * change notice, and checks that a bad name is refused without a point being written.
 */
#include "core/tools/builtin/record_widget_data.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/testing/db_fixture.h"

namespace tavolen::core::tools {
namespace {

using nlohmann::json;

class RecordWidgetDataTest : public storage::testing_support::FreshDbTest {
 protected:
  void SetUp() override {
    FreshDbTest::SetUp();
    store_ = std::make_unique<widget_data::WidgetDataStore>(*db_);
  }
  std::unique_ptr<widget_data::WidgetDataStore> store_;
};

TEST_F(RecordWidgetDataTest, AppendsThePointStampedNowAndAnnouncesTheSeries) {
  std::int64_t now = 1000;
  // The counter is raised before it is returned, so the first call is stamped 1001 and the fourth
  // 1004.
  const RecordWidgetData tool(*store_, [&] { return ++now; });
  EXPECT_EQ(tool.effect(), ToolEffect::Write);
  EXPECT_EQ(tool.cacheable(), std::nullopt);
  // Subscribed before the first write, so that its notice can be received.
  auto changes = store_->subscribe();

  const struct {
    json args;
    json stored;
  } cases[] = {
      {{{"name", "visits"}, {"payload", {{"count", 1280}}}}, {{"count", 1280}}},
      {{{"name", "visits"}}, nullptr},
      {{{"name", "visits"}, {"payload", "text"}}, "text"},
      {{{"name", "visits"}, {"payload", json::array({1, 2})}}, json::array({1, 2})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tool.call(c.args), ToolResult(json{{"name", "visits"}, {"ok", true}}))
        << c.args.dump();
  }
  const auto points = store_->read("visits", -1);
  ASSERT_TRUE(points.has_value());
  ASSERT_EQ(points->size(), std::size(cases));
  // Newest first.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Turns the index round: of four points, case 0 is at index 3 and case 3 at index 0.
    const auto& point = (*points)[std::size(cases) - 1 - i];
    EXPECT_EQ(point["payload"], cases[i].stored) << i;
    EXPECT_EQ(point["ts"], 1001 + static_cast<std::int64_t>(i));
  }
  EXPECT_EQ(changes.try_recv(), std::optional<std::string>("visits"));
}

TEST_F(RecordWidgetDataTest, ANameMustBeAString) {
  const RecordWidgetData tool(*store_);
  for (const json& args : {json{{"payload", 1}}, json{{"name", 3}}, json::array(), json(nullptr)}) {
    EXPECT_EQ(tool.call(args), ToolResult(std::unexpected("missing `name`"))) << args.dump();
  }
  // The number 3 must not have been converted into a series named "3".
  EXPECT_TRUE(store_->read("3", -1)->empty());
}

}  // namespace
}  // namespace tavolen::core::tools
