/*
 * Checks path comparison through a table of pairs, and the replacement of invalid UTF-8 in path
 * text.
 */
#include "app/shell/path_text.h"

#include <gtest/gtest.h>

namespace tavolen::app {
namespace {

TEST(PathTextTest, SameDirectoryWhateverTheSeparatorsAndDots) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // "/a/../b" differs from "/b" because ".." is kept as an ordinary component; resolving it could
  // be wrong where a symbolic link is involved.
  const Case cases[] = {
      {"/a/b", "/a/b", true},   {"/a/b/", "/a/b", true},   {"/a//b", "/a/b", true},
      {"/a/./b", "/a/b", true}, {"a/b", "a/b/", true},     {"/a/b", "a/b", false},
      {"/a/b", "/a/bc", false}, {"/a/b", "/a/b/c", false}, {"/a/../b", "/b", false},
      {"", "", true},           {"/", "//", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(same_path_text(c.a, c.b), c.same);
    // The swapped call checks that the comparison is symmetric.
    EXPECT_EQ(same_path_text(c.b, c.a), c.same);
  }
}

TEST(PathTextTest, InvalidUtf8IsReplaced) {
  // The literal is split because "\xffb" would be read as one hexadecimal escape.
  EXPECT_EQ(path_text("/a/\xff"
                      "b"),
            "/a/\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace tavolen::app
