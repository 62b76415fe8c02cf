/*
 * Applies patches through the tool to a layout store in a temporary database, and reads the
 * results back through the fixture's own store object. The setup stores the default layout first,
 * so versions start at 1 and the first accepted patch answers 2. Refused patches must leave that
 * version in place.
 */
#include "core/tools/builtin/mutate_ui.h"

#include <gtest/gtest.h>

#include <memory>

#include "testing/temp_dir.h"

namespace tavolen::core::tools {
namespace {

using nlohmann::json;

class MutateUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = storage::Db::open(temp_.path() / "tavolen.db");
    ASSERT_TRUE(db.has_value());
    store_ =
        std::make_unique<ui_layout::UiLayoutStore>(*db, temp_.path() / "snapshots" / "ui_layout");
    ASSERT_TRUE(store_->ensure_default().has_value());
  }

  tavolen::testing::TempDir temp_;
  std::unique_ptr<ui_layout::UiLayoutStore> store_;
};

TEST_F(MutateUiTest, StoresThePatchAndAnswersTheVersion) {
  const MutateUi tool(*store_);
  EXPECT_EQ(tool.effect(), ToolEffect::Write);
  EXPECT_EQ(tool.cacheable(), std::nullopt);
  // An empty patch is still accepted and takes a version of its own.
  EXPECT_EQ(tool.call(json{{"patch", json::array()}}), ToolResult(json{{"version", 2}}));
  // In a JSON Patch path "-" means the position after an array's last element, which is why the
  // clock is looked for at the back of the children.
  const json add = json::array(
      {{{"op", "add"}, {"path", "/root/children/-"}, {"value", {{"id", "c"}, {"kind", "clock"}}}}});
  EXPECT_EQ(tool.call(json{{"patch", add}, {"reason", "a clock"}}),
            ToolResult(json{{"version", 3}}));
  EXPECT_EQ(tool.call(json{{"patch", json::array()}, {"reason", 5}}),
            ToolResult(json{{"version", 4}}));
  // Three accepted calls leave three snapshots; the numeric reason 5 was stored as empty text.
  const auto listed = store_->list_snapshots(10).value();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].reason, "");
  EXPECT_EQ(listed[1].reason, "a clock");
  EXPECT_EQ(listed[2].reason, "");
  EXPECT_EQ(store_->current()->second.root.children.back().kind, "clock");
}

TEST_F(MutateUiTest, RefusalsReachTheModelAsText) {
  const MutateUi tool(*store_);
  // The table holds the start of each error, so the wording after it may vary.
  const struct {
    json args;
    const char* error_start;
  } cases[] = {
      {json{{"reason", "x"}}, "missing `patch` (an RFC 6902 JSON Patch array)"},
      {json::array(), "missing `patch` (an RFC 6902 JSON Patch array)"},
      {json{{"patch", json::object()}},
       "invalid params: invalid JSON Patch: invalid type: map, expected a sequence"},
      {json{{"patch", nullptr}}, "invalid params: invalid JSON Patch: invalid type: null"},
      {json{{"patch", json::array({{{"op", "remove"}, {"path", "/root/nope"}}})}},
       "invalid params: patch failed: operation 0"},
  };
  for (const auto& c : cases) {
    const auto answer = tool.call(c.args);
    ASSERT_FALSE(answer.has_value()) << c.args.dump();
    EXPECT_TRUE(answer.error().starts_with(c.error_start)) << answer.error();
  }
  // None of the refusals, including the patch that failed on its first operation, produced a
  // version.
  EXPECT_EQ(store_->current()->first, 1);
}

}  // namespace
}  // namespace tavolen::core::tools
