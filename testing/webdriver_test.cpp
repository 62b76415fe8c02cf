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

}  // namespace
}  // namespace tavolen::testing
