/*
 * Checks the conversion with an ordinary creation time and with one just past the 64-bit limit.
 */
#include "protocol/ui_layout/layout_snapshot_summary.h"

#include <gtest/gtest.h>

#include "jsonrpc/json_writer.h"

namespace tavolen::protocol {
namespace {

TEST(LayoutSnapshotSummaryTest, SnapshotTimesBeyondSixtyFourBitsFailToConvert) {
  auto fits = to_json(SnapshotSummary{3, 1700000000000, "patch"});
  ASSERT_TRUE(fits.has_value());
  // The keys come out sorted by name, not in the order to_json lists them.
  EXPECT_EQ(jsonrpc::write_json(*fits),
            R"({"created_at_ms":1700000000000,"reason":"patch","version":3})");
  // 2^64 is the smallest value that must be refused.
  const unsigned __int128 too_late = static_cast<unsigned __int128>(1) << 64;
  auto refused = to_json(SnapshotSummary{3, too_late, "patch"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().own_text(), "number out of range");
}

}  // namespace
}  // namespace tavolen::protocol
