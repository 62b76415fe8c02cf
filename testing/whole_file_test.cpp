#include "testing/whole_file.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace tavolen::testing {
namespace {

TEST(WholeFileTest, WritesAndReadsBytesExactly) {
  TempDir dir;
  const auto file = dir.path() / "f";
  const std::string bytes("a\r\n\0b", 5);
  write_file(file, "a much longer first text");
  write_file(file, bytes);
  EXPECT_EQ(read_file(file), bytes);
  EXPECT_EQ(read_file(dir.path() / "missing"), "");
}

TEST(WholeFileTest, AFileThatCannotBeWrittenFailsTheTest) {
  TempDir dir;
  EXPECT_NONFATAL_FAILURE(write_file(dir.path() / "missing" / "f", "x"), "failed");
}

}  // namespace
}  // namespace tavolen::testing
