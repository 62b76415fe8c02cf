/*
 * Checks the exact text that FilesystemMemoryFragment renders for a directory tree. The fixture
 * gives each test its own temporary root, the tests fill it with one-character files, and body()
 * is compared as a whole string, so a change of wording, order or separators fails here. The
 * budget tests derive their limits from the sizes of the header constants, which is why those
 * constants must match the rendered text byte for byte.
 */
#include "core/context/filesystem_memory_fragment.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::context {
namespace {

namespace fs = std::filesystem;

const std::string kHeader =
    "User filesystem memory inventory, filled in this priority order: .tavolen/memory/, "
    ".tavolen/workflows/, .tavolen/skills/. Read a listed file with fs_read when its contents "
    "matter.";
const std::string kSpaceHeader =
    "User filesystem memory inventory, filled in this priority order: .tavolen/memory/, "
    ".tavolen/workflows/, .tavolen/skills/, then the active space's own .tavolen/memory/. Read "
    "or write a listed file at the exact path shown (absolute while a space is active).";
// Begins with its own newline, so after a line that already ended in one it leaves a blank line.
const std::string kMarker = "\n[filesystem memory truncated at prompt budget]";

class FilesystemMemoryTest : public ::testing::Test {
 protected:
  void file(const fs::path& relative) {
    fs::create_directories((vault_.path() / relative).parent_path());
    tavolen::testing::write_file(vault_.path() / relative, "x");
  }
  fs::path root() const { return vault_.path(); }

  tavolen::testing::TempDir vault_;
};

// The root holds no folders at all here. The header still renders alone, while a budget of 0 gives
// nullopt and not an empty string.
TEST_F(FilesystemMemoryTest, EmptyFoldersGiveTheHeaderAndZeroBudgetNothing) {
  EXPECT_EQ(FilesystemMemoryFragment(root()).body(), kHeader);
  EXPECT_EQ(FilesystemMemoryFragment(root(), 0).body(), std::nullopt);
}

TEST_F(FilesystemMemoryTest, ListsKnownKindsInByteOrderWithoutLinks) {
  // Names without an extension (README, .env) are listed. "notes.MD" is not, as the match is
  // case-sensitive, nor are "data.bin" and "trail.". Byte order puts '.' before capitals and
  // capitals before small letters.
  for (const char* name :
       {"a.md", "B.md", "notes.MD", "README", ".env", "data.bin", "x.yml", "trail.", "c.jsonl"}) {
    file(fs::path(".tavolen/memory") / name);
  }
  // Both entries have a listed extension, yet neither may show: one is a directory, the other a
  // symlink.
  fs::create_directories(root() / ".tavolen/memory/folder.md");
  fs::create_symlink(root() / ".tavolen/memory/a.md", root() / ".tavolen/memory/link.md");
  file(".tavolen/skills/pdf.md");
  const std::string expected = kHeader +
                               "\n- .tavolen/memory/.env\n- .tavolen/memory/B.md\n"
                               "- .tavolen/memory/README\n- .tavolen/memory/a.md\n"
                               "- .tavolen/memory/c.jsonl\n- .tavolen/memory/x.yml\n"
                               "- .tavolen/skills/pdf.md";
  EXPECT_EQ(FilesystemMemoryFragment(root()).body(), expected);
}

TEST_F(FilesystemMemoryTest, SpaceMemoryShowsAbsolutePathsAndItsSection) {
  // This file lies outside the space, but its expected path is absolute too, since an active space
  // switches the whole inventory to absolute paths.
  file(".tavolen/workflows/w.md");
  file("space/.tavolen/memory/s.md");
  const auto space = root() / "space/.tavolen/memory";
  const auto body = FilesystemMemoryFragment(root()).with_space_memory(space, "Garden").body();
  const std::string expected = kSpaceHeader + "\n- " +
                               (root() / ".tavolen/workflows/w.md").string() +
                               "\n\nSpace-local memory for \"Garden\" — folder " + space.string() +
                               ", loaded only while this space is active; write a fact that is "
                               "only true here into it (by that absolute path):\n- " +
                               (space / "s.md").string();
  EXPECT_EQ(body, expected);
}

TEST_F(FilesystemMemoryTest, BudgetCutsOnCharacterBoundaries) {
  // Smaller than the header: cut, and no room for the marker.
  EXPECT_EQ(FilesystemMemoryFragment(root(), 20).body(), kHeader.substr(0, 20));

  file(".tavolen/memory/\xC3\xA9t\xC3\xA9.md");  // "été.md"
  // The header's line plus "- .tavolen/memory/" and one byte of "é": the
  // cut backs off to before the "é", and a full inventory has no room left
  // for the truncation marker.
  const std::size_t header_line = kHeader.size() + 1;
  const std::size_t budget = header_line + 18 + 1;
  EXPECT_EQ(FilesystemMemoryFragment(root(), budget).body(), kHeader + "\n- .tavolen/memory/");
}

TEST_F(FilesystemMemoryTest, SpaceSectionThatDoesNotFitIsLeftOutWhole) {
  file("space/memory/s.md");
  const auto space = root() / "space/memory";
  // 60 bytes hold the 47-byte marker but not the space section, whose heading alone is longer. The
  // section is therefore dropped whole and the marker takes its place.
  const std::size_t budget = kSpaceHeader.size() + 1 + 60;
  const auto body =
      FilesystemMemoryFragment(root(), budget).with_space_memory(space, "Garden").body();
  EXPECT_EQ(body, kSpaceHeader + "\n" + kMarker);
}

}  // namespace
}  // namespace tavolen::core::context
