/*
 * Checks the span rule on a fenced reply with a nested object, then on inputs that must yield
 * nothing.
 */
#include "core/topics/extract_json.h"

#include <gtest/gtest.h>

namespace tavolen::core::topics {
namespace {

TEST(ExtractJson, TakesTheSpanFromFirstOpenToLastClose) {
  EXPECT_EQ(extract_json("Sure.\n```json\n{\"topic\": \"a\", \"n\": {\"x\": 1}}\n```\nDone."),
            nlohmann::json::parse(R"({"topic": "a", "n": {"x": 1}})"));
  const std::optional<nlohmann::json> none;
  EXPECT_EQ(extract_json("no braces at all"), none);
  EXPECT_EQ(extract_json("} before {"), none);
  // The span runs over both objects and the " and " between them, which is not one JSON value.
  EXPECT_EQ(extract_json("{\"a\": 1} and {\"b\": 2}"), none);
  EXPECT_EQ(extract_json("{not json}"), none);
  EXPECT_EQ(extract_json("{"), none);
}

}  // namespace
}  // namespace tavolen::core::topics
