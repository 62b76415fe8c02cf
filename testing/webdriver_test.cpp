#include "testing/webdriver.h"

#include <gtest/gtest.h>

namespace tavolen::testing {
namespace {

TEST(DecodeBase64Test, DecodesWithAndWithoutPadding) {
  EXPECT_EQ(decode_base64("aGVsbG8="), "hello");
  EXPECT_EQ(decode_base64("aGVsbG8h"), "hello!");
  EXPECT_EQ(decode_base64("aGk="), "hi");
  EXPECT_EQ(decode_base64("aA=="), "h");
  EXPECT_EQ(decode_base64(""), "");
  EXPECT_EQ(decode_base64("iVBORw0KGgo="), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(DecodeBase64Test, RefusesMalformedText) {
  EXPECT_FALSE(decode_base64("abc").has_value());
  EXPECT_FALSE(decode_base64("a*b=").has_value());
}

TEST(ElementIdTest, ReadsOnlyAnElementReference) {
  using nlohmann::json;
  EXPECT_EQ(element_id(json{{"element-6066-11e4-a52e-4f735466cecf", "node-7"}}), "node-7");
  for (const json& other : {json(nullptr), json("node-7"), json{{"ELEMENT", "node-7"}},
                            json{{"element-6066-11e4-a52e-4f735466cecf", 7}}}) {
    SCOPED_TRACE(other.dump());
    EXPECT_EQ(element_id(other), "");
  }
}

}  // namespace
}  // namespace tavolen::testing
