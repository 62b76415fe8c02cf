/*
 * Drives patches from text through parsing, resolving and applying, then inspects a scratch
 * directory for the outcome. The fixture's resolver records each path it is asked about, which
 * lets the tests tell how far resolving got. Comparing the full listing of names also catches
 * leftovers, such as a temporary file that was not removed.
 */
#include "apply-patch/resolved_patch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "apply-patch/parse_patch.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::apply_patch {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Lists directories as well as files, relative to the given one, so a created "notes" appears
// beside "notes/a.md". The set makes the result independent of iteration order.
std::set<std::string> resolved_names_in(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    names.insert(fs::relative(entry.path(), directory).string());
  return names;
}

class ResolvedPatchTest : public ::testing::Test {
 protected:
  std::vector<FileChange> parsed(std::string_view text) {
    auto changes = parse_patch(text);
    EXPECT_TRUE(changes.has_value()) << changes.error().message();
    // The expectation above does not stop the test, so a failed parse yields no changes instead of
    // reading a missing value.
    return changes ? *changes : std::vector<FileChange>{};
  }

  // Resolves under the scratch directory, refusing any path that starts with
  // "../", and notes every path it was asked about.
  PathResolver resolver() {
    // The lambda captures the fixture, so it must not outlive the test. The path is noted before
    // the refusal, which puts the refused one in the list too.
    return [this](std::string_view path) -> std::expected<fs::path, std::string> {
      asked_.emplace_back(path);
      if (path.starts_with("../")) return std::unexpected("path escapes the workspace");
      return dir_.path() / path;
    };
  }

  testing::TempDir dir_;
  std::vector<std::string> asked_;
};

TEST_F(ResolvedPatchTest, EveryPathIsResolvedInPatchOrderBeforeAnythingIsWritten) {
  write_file(dir_.path() / "b.md", "b\n");
  auto resolved = ResolvedPatch::resolve(
      parsed("*** Begin Patch\n*** Add File: a.md\n+new\n*** Update File: b.md\n-b\n+B\n"
             "*** Delete File: ../outside.md\n*** Add File: c.md\n*** End Patch\n"),
      resolver());
  ASSERT_FALSE(resolved.has_value());
  EXPECT_EQ(resolved.error(), "path escapes the workspace");
  // The refusal stops the resolving, and nothing was touched.
  EXPECT_EQ(asked_, (std::vector<std::string>{"a.md", "b.md", "../outside.md"}));
  // The listing would show a.md if the first change had been carried out before the third path was
  // refused.
  EXPECT_EQ(resolved_names_in(dir_.path()), std::set<std::string>{"b.md"});
  EXPECT_EQ(read_file(dir_.path() / "b.md"), "b\n");
}

TEST_F(ResolvedPatchTest, AppliesEveryChangeInPatchOrder) {
  write_file(dir_.path() / "b.md", "one\ntwo\n");
  write_file(dir_.path() / "gone.md", "x\n");
  auto resolved = ResolvedPatch::resolve(
      parsed("*** Begin Patch\n*** Add File: notes/a.md\n+hello\n*** Update File: b.md\n"
             "@@\n one\n-two\n+2\n*** Delete File: gone.md\n*** Update File: b.md\n+three\n"
             "*** End Patch\n"),
      resolver());
  ASSERT_TRUE(resolved.has_value()) << resolved.error();
  // A file changed twice has two targets, because each entry answers to one change and not to one
  // distinct file.
  EXPECT_EQ(resolved->targets(),
            (std::vector<fs::path>{dir_.path() / "notes/a.md", dir_.path() / "b.md",
                                   dir_.path() / "gone.md", dir_.path() / "b.md"}));
  EXPECT_EQ(resolved->changes().size(), 4u);
  ASSERT_TRUE(resolved->apply().has_value());
  EXPECT_EQ(read_file(dir_.path() / "notes/a.md"), "hello\n");
  // The second update of b.md works on the first one's result: "two" has become "2", and the
  // addition without context then lands at the end.
  EXPECT_EQ(read_file(dir_.path() / "b.md"), "one\n2\nthree\n");
  EXPECT_EQ(resolved_names_in(dir_.path()), (std::set<std::string>{"b.md", "notes", "notes/a.md"}));
}

// Here all paths resolve and the failure comes only while applying, at the third of four changes.
TEST_F(ResolvedPatchTest, AFailureHalfWayKeepsTheEarlierChangesAndLeavesEveryFileWhole) {
  write_file(dir_.path() / "b.md", "b\n");
  write_file(dir_.path() / "c.md", "c1\nc2\n");
  write_file(dir_.path() / "d.md", "d\n");
  auto resolved = ResolvedPatch::resolve(
      parsed("*** Begin Patch\n*** Add File: a.md\n+a\n*** Update File: b.md\n-b\n+B\n"
             "*** Update File:  c.md \n-c1\n+C1\n@@\n-missing\n*** Delete File: d.md\n"
             "*** End Patch\n"),
      resolver());
  ASSERT_TRUE(resolved.has_value()) << resolved.error();
  const auto applied = resolved->apply();
  ASSERT_FALSE(applied.has_value());
  // The patch writes the path with spaces around it, and the message shows it without them.
  EXPECT_EQ(applied.error().message(), "could not locate the context for an update to c.md");
  EXPECT_EQ(read_file(dir_.path() / "a.md"), "a\n");
  EXPECT_EQ(read_file(dir_.path() / "b.md"), "B\n");
  // The first hunk of this update matches c1, but the second finds no "missing". Nothing of the
  // update is written, so c1 keeps its old form.
  EXPECT_EQ(read_file(dir_.path() / "c.md"), "c1\nc2\n");
  // The delete follows the failed change and is never reached.
  EXPECT_EQ(read_file(dir_.path() / "d.md"), "d\n");
  EXPECT_EQ(resolved_names_in(dir_.path()),
            (std::set<std::string>{"a.md", "b.md", "c.md", "d.md"}));
}

TEST_F(ResolvedPatchTest, APatchWithoutChangesDoesNothing) {
  auto resolved = ResolvedPatch::resolve(parsed("*** Begin Patch\n*** End Patch\n"), resolver());
  ASSERT_TRUE(resolved.has_value());
  EXPECT_TRUE(resolved->targets().empty());
  EXPECT_TRUE(resolved->apply().has_value());
  EXPECT_TRUE(asked_.empty());
  EXPECT_TRUE(resolved_names_in(dir_.path()).empty());
}

}  // namespace
}  // namespace tavolen::apply_patch
