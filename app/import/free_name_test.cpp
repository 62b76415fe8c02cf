/*
 * Pins down how numbered names are formed and which name is chosen when some are occupied, using
 * real files in a temporary directory. The second test builds up state: a claim occupies a name
 * that later ones must skip.
 */
#include "app/import/free_name.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::app::import {
namespace {

TEST(FreeNameTest, NumberedNamesSplitAtTheLastDotUnlessItOpensTheName) {
  struct Case {
    std::string name;
    std::uint64_t n;
    std::string numbered;
  };
  const Case cases[] = {
      {"report.pdf", 2, "report 2.pdf"},
      {"report.pdf", 13, "report 13.pdf"},
      {"Notes", 2, "Notes 2"},
      {"archive.tar.gz", 2, "archive.tar 2.gz"},
      {"data.", 2, "data 2."},
      {".bashrc", 2, ".bashrc 2"},
      {"..", 3, ".. 3"},
      {"a.\xff", 2, "a.\xff 2"},
      {"v1.2.3.txt", 4, "v1.2.3 4.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(numbered_name(c.name, c.n), c.numbered);
  }
}

TEST(FreeNameTest, ClaimsTakeTheFirstNameNothingOccupies) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "a.md", "");
  testing::write_file(dir.path() / "a 2.md", "");
  EXPECT_EQ(unique_destination(dir.path(), "a.md"), dir.path() / "a 3.md");
  EXPECT_EQ(unique_destination(dir.path(), "b.md"), dir.path() / "b.md");

  auto file = claim_free_file(dir.path(), "a.md");
  ASSERT_TRUE(file.has_value()) << file.error().to_string();
  EXPECT_EQ(file->path, dir.path() / "a 3.md");
  // Files and folders share one set of names: a.md, a 2.md and the a 3.md just claimed are taken,
  // so the folder gets 4 and keeps the extension.
  auto folder = claim_free_folder(dir.path(), "a.md");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, dir.path() / "a 4.md");
  EXPECT_TRUE(std::filesystem::is_directory(*folder));

  // The parent doesn't exist, so stat fails and "x" looks free; open then fails with ENOENT, which
  // ends the search instead of trying "x 2".
  const auto missing = claim_free_file(dir.path() / "gone", "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tavolen::app::import
