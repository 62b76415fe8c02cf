/*
 * Runs one table of names through both functions, so the check that gives an error has to agree
 * with the yes or no on every row.
 */
#include "core/vault/path_component.h"

#include <gtest/gtest.h>

#include <string>

namespace tavolen::core::vault {
namespace {

TEST(PathComponentTest, OnlyOnePlainNamePasses) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL inside the last text: without it the string would end there and
  // read as a plain a, which passes.
  const struct {
    std::string text;
    bool plain;
  } cases[] = {
      {"notes", true},   {"My Notes", true}, {"..hidden", true}, {".tavolen", true},
      {"Ünïcode", true}, {"", false},        {".", false},       {"..", false},
      {"a/b", false},    {"../x", false},    {"/", false},       {"/etc", false},
      {"x/", false},     {"a\0b"s, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_plain_component(c.text), c.plain) << c.text;
    const auto checked = check_plain_component("space slug", c.text);
    EXPECT_EQ(checked.has_value(), c.plain) << c.text;
    if (!checked) {
      EXPECT_EQ(checked.error().kind(), Error::Kind::InvalidParams);
      EXPECT_EQ(checked.error().text(), "space slug is not a single path component: " + c.text);
    }
  }
}

}  // namespace
}  // namespace tavolen::core::vault
