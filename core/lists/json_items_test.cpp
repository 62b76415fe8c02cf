/*
 * Runs both skipping collectors on one mixed array, then the strict one on full, empty and mixed
 * arrays.
 */
#include "core/lists/json_items.h"

#include <gtest/gtest.h>

namespace tavolen::core::lists {
namespace {

using Texts = std::vector<std::string>;

TEST(JsonItemsTest, StringItemsSkipOtherValues) {
  const auto items = nlohmann::json::parse(R"([" a ", 1, "", null, "b", ["c"], "\u00a0 "])");
  EXPECT_EQ(collect_string_items(items), (Texts{" a ", "", "b", "\xC2\xA0 "}));
  EXPECT_EQ(collect_trimmed_string_items(items), (Texts{"a", "b"}));
  EXPECT_EQ(collect_string_items(nlohmann::json::object()), Texts{});
}

TEST(JsonItemsTest, ArrayToStringsIsAllOrNothing) {
  EXPECT_EQ(json_array_to_strings(nlohmann::json::parse(R"(["ls", "-la"])")), (Texts{"ls", "-la"}));
  EXPECT_EQ(json_array_to_strings(nlohmann::json::array()), Texts{});
  EXPECT_EQ(json_array_to_strings(nlohmann::json::parse(R"(["ls", 2])")), std::nullopt);
}

}  // namespace
}  // namespace tavolen::core::lists
