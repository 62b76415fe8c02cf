/*
 * Exercises promotion from a project folder into the library on real files in a temporary
 * directory. The fixture makes one space and one project plus a folder outside the vault that
 * serves as the target of links, and its promote helper fills in the space and slug. The tests
 * separate two kinds of failure: a bad request returns an error and moves nothing, while an item
 * that cannot be moved is listed as skipped and the others go on. The last tests check the
 * report's JSON and two path helpers on their own.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/projects/file_moves.h"
#include "core/projects/overview_meta.h"
#include "core/projects/projects_manager.h"
#include "core/spaces/spaces_manager.h"
#include "core/yaml/yaml_value.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::projects {
namespace {

namespace fs = std::filesystem;
using tavolen::testing::read_file;

// Writes the file, making its folder first.
void write_promoted_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  tavolen::testing::write_file(path, text);
}

// A space "work" with one project "thesis"; O is a folder outside the vault.
class PromotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(scratch_.path());
    const fs::path spaces_root = root_ / "vault" / "spaces";
    fs::create_directories(spaces_root);
    db_ = std::make_unique<storage::Db>(storage::Db::open(root_ / "tavolen.db").value());
    // The spaces manager lives only for this statement; the space it makes stays in the database
    // and on disk.
    ASSERT_TRUE(spaces::SpacesManager(spaces_root, *db_).create("work", "Work", std::nullopt));
    manager_ = std::make_unique<ProjectsManager>(spaces_root, *db_);
    // Takes the folder from the created project instead of building the path by hand. The name
    // "Thesis" gives the slug "thesis" used below.
    project_ = manager_->create("work", "Thesis", false).value().root;
    // Only the path is set; the folder is not made here. Tests can therefore take its absence as
    // proof that nothing was moved.
    library_ = spaces_root / "work" / "library";
    outside_ = root_ / "outside";
    fs::create_directories(outside_);
  }

  std::expected<MoveReport, Error> promote(const std::vector<std::string>& paths,
                                           const std::optional<std::string>& dest = std::nullopt) {
    return manager_->promote("work", "thesis", paths, dest);
  }

  tavolen::testing::TempDir scratch_;
  fs::path root_, project_, library_, outside_;
  // Filled by SetUp, which a test body runs only after.
  std::unique_ptr<storage::Db> db_;
  std::unique_ptr<ProjectsManager> manager_;
};

std::string promotion_error_of(const auto& result) {
  return result.has_value() ? "<no error>" : result.error().to_string();
}

// The text must begin with a front matter block. For "---\na: 1\n---\nbody\n" the closing mark is
// found at 8, and the 5 characters from 4 on are "a: 1\n". The search starts at 3, the line break
// of the opening mark, so that an empty block is found as well.
yaml::YamlMapping frontmatter_of(const std::string& text) {
  const auto end = text.find("\n---\n", 3);
  return yaml::yaml_mapping_from_str(text.substr(4, end - 3)).value();
}

TEST_F(PromotionTest, ABadRequestFailsWholeBeforeAnythingMoves) {
  write_promoted_file(project_ / "notes" / "a.md", "a");
  fs::create_directories(project_ / "docs" / ".tavolen");
  // "out/real" is not a link itself but lies behind one, so it does not get the milder treatment
  // of a link named directly.
  fs::create_directory_symlink(outside_, project_ / "out");
  fs::create_directories(outside_ / "real");
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {"/etc/passwd", "absolute path not allowed: /etc/passwd"},
      {"../x", "path escapes the project root: ../x"},
      {"notes/../../x", "path escapes the project root: notes/../../x"},
      {"./.", "invalid path: ./."},
      {"", "empty path"},
      {".TAVOLEN/tasks", "cannot promote the agent-managed .tavolen store: .TAVOLEN/tasks"},
      {"Overview.MD",
       "cannot promote overview.md: it is the project's overview and archives with it"},
      {"out/real", "path escapes the project root: out/real"},
  };
  for (const auto& c : cases) {
    // The good path comes first on purpose: moving items while checking them would already have
    // taken notes/a.md away.
    EXPECT_EQ(promotion_error_of(promote({"notes/a.md", c.path})), "invalid params: " + c.error)
        << c.path;
    EXPECT_EQ(read_file(project_ / "notes" / "a.md"), "a");
    EXPECT_FALSE(fs::exists(library_));
  }
  // dest goes through the same check as the item paths, so its errors have the same wording.
  EXPECT_EQ(promotion_error_of(promote({"notes/a.md"}, "../up")),
            "invalid params: path escapes the project root: ../up");
  EXPECT_EQ(promotion_error_of(promote({"notes/a.md"}, "/abs")),
            "invalid params: absolute path not allowed: /abs");
  // The agents' folder is reserved only at the top of the project; deeper down the name is an
  // ordinary one.
  EXPECT_TRUE(promote({"docs/.tavolen"}).has_value());
}

// Covers a link met by the item's own path, a link met by dest, and the library itself being a
// link.
TEST_F(PromotionTest, LinksInTheLibraryCannotCarryItemsOutOfIt) {
  write_promoted_file(project_ / "notes" / "a.md", "a");
  write_promoted_file(project_ / "b.md", "b");
  fs::create_directories(library_);
  fs::create_directory_symlink(outside_, library_ / "notes");
  fs::create_directory_symlink(outside_, library_ / "Reports");
  EXPECT_EQ(promotion_error_of(promote({"notes/a.md"})),
            "invalid params: destination escapes the space library: notes/a.md");
  // The folder 2024 does not exist, so the link above it has to be resolved without the full path
  // being there.
  EXPECT_EQ(promotion_error_of(promote({"b.md"}, "Reports/2024")),
            "invalid params: destination escapes the space library: b.md");
  EXPECT_TRUE(fs::is_empty(outside_));
  EXPECT_TRUE(fs::exists(project_ / "notes" / "a.md"));

  // The library folder itself leading elsewhere is refused the same way.
  fs::remove_all(library_);
  fs::create_directory_symlink(outside_, library_);
  EXPECT_EQ(promotion_error_of(promote({"b.md"})),
            "invalid params: destination escapes the space library: b.md");
  EXPECT_TRUE(fs::is_empty(outside_));
}

TEST_F(PromotionTest, MovesFilesAndStampsMarkdown) {
  write_promoted_file(project_ / "plain.md", "just text\n");
  // Already stamped once, and with a capital extension. The old promoted_from must be replaced,
  // not doubled.
  write_promoted_file(project_ / "Upper.MD", "---\npromoted_from: old\ntitle: T\n---\nbody\n");
  write_promoted_file(project_ / "data.txt", "not markdown");
  // Front matter that cannot be parsed must not stop the move; the file arrives unchanged, without
  // a stamp.
  write_promoted_file(project_ / "broken.md", "---\nkey: [unclosed\n---\nbody\n");
  // Only the project's own overview stays behind; one in a subfolder is a
  // file like any other.
  const std::string nested = "sub/" + std::string(kOverviewFileName);
  write_promoted_file(project_ / nested, "a subfolder's summary");

  const MoveReport report =
      promote({"plain.md", "Upper.MD", "data.txt", "broken.md", nested, "missing.md"}).value();
  EXPECT_EQ(report.moved,
            (std::vector<std::string>{"plain.md", "Upper.MD", "data.txt", "broken.md", nested}));
  // The missing file is skipped although it passed the checks, and the five others still move.
  EXPECT_EQ(report.skipped, (std::vector<SkippedMove>{{"missing.md", "source not found"}}));
  EXPECT_FALSE(fs::exists(project_ / "plain.md"));

  const std::string plain = read_file(library_ / "plain.md");
  const yaml::YamlMapping stamp = frontmatter_of(plain);
  // A file without front matter gets a new block with just the two stamp keys, and its text
  // follows unchanged.
  ASSERT_EQ(stamp.size(), 2u);
  EXPECT_EQ(*stamp.entries()[0].first.as_text(), "promoted_from");
  EXPECT_EQ(*stamp.entries()[0].second.as_text(), "work/projects/thesis");
  EXPECT_EQ(*stamp.entries()[1].first.as_text(), "promoted_at");
  EXPECT_TRUE(plain.ends_with("---\njust text\n"));

  const yaml::YamlMapping upper = frontmatter_of(read_file(library_ / "Upper.MD"));
  // Three keys, not four: promoted_from keeps its first place with the new value, title stays, and
  // one key is added.
  ASSERT_EQ(upper.size(), 3u);
  EXPECT_EQ(*upper.entries()[0].second.as_text(), "work/projects/thesis");
  EXPECT_EQ(*upper.entries()[1].first.as_text(), "title");
  EXPECT_EQ(read_file(library_ / "data.txt"), "not markdown");
  EXPECT_EQ(read_file(library_ / "broken.md"), "---\nkey: [unclosed\n---\nbody\n");
  // The nested overview starts with a front matter mark it did not have before, so it was stamped
  // like other Markdown.
  EXPECT_EQ(read_file(library_ / nested).substr(0, 4), "---\n");
}

// Three folders for three outcomes: moved in part, moved though empty, and refused because the
// library already has one of that name.
TEST_F(PromotionTest, FoldersMergeOnlyFileByFile) {
  write_promoted_file(project_ / "notes" / "x.md", "x");
  write_promoted_file(project_ / "notes" / "y.txt", "y");
  fs::create_symlink(outside_, project_ / "notes" / "link");
  fs::create_directories(project_ / "empty");
  write_promoted_file(library_ / "taken" / "keep.txt", "k");
  write_promoted_file(project_ / "taken" / "z.txt", "z");

  const MoveReport report = promote({"notes", "empty", "taken"}).value();
  // "notes" counts as moved because two files went over, even though its link is also listed as
  // skipped. "empty" counts because nothing in it was skipped.
  EXPECT_EQ(report.moved, (std::vector<std::string>{"notes", "empty"}));
  EXPECT_EQ(report.skipped, (std::vector<SkippedMove>{{"notes/link", "symlink not followed"},
                                                      {"taken", "destination already exists"}}));
  EXPECT_EQ(read_file(library_ / "notes" / "y.txt"), "y");
  // The link stays where it was, so the source folder stays too, while the emptied "empty" folder
  // is removed.
  EXPECT_TRUE(fs::is_symlink(project_ / "notes" / "link"));
  EXPECT_FALSE(fs::exists(project_ / "notes" / "x.md"));
  EXPECT_TRUE(fs::is_directory(library_ / "empty"));
  EXPECT_FALSE(fs::exists(project_ / "empty"));
  EXPECT_EQ(read_file(project_ / "taken" / "z.txt"), "z");

  // One file at a time goes into the existing folder.
  EXPECT_EQ(promote({"taken/z.txt"}).value().moved, std::vector<std::string>{"taken/z.txt"});
  EXPECT_EQ(read_file(library_ / "taken" / "z.txt"), "z");
  EXPECT_EQ(read_file(library_ / "taken" / "keep.txt"), "k");
}

// A link named directly is refused by promote itself, with another reason text than a link found
// inside a moved folder.
TEST_F(PromotionTest, ALinkInTheProjectIsReportedNotFollowed) {
  fs::create_symlink(outside_, project_ / "shortcut");
  const MoveReport report = promote({"shortcut"}).value();
  EXPECT_TRUE(report.moved.empty());
  EXPECT_EQ(report.skipped,
            (std::vector<SkippedMove>{{"shortcut", "source is a symlink (not followed)"}}));
}

// The report repeats "./r.txt" as it was asked for, while the file lands without the dot. Missing
// folders of dest are made on the way.
TEST_F(PromotionTest, DestLandsItemsInASubFolderOfTheLibrary) {
  write_promoted_file(project_ / "r.txt", "r");
  EXPECT_EQ(promote({"./r.txt"}, "Reports/2024").value().moved,
            std::vector<std::string>{"./r.txt"});
  EXPECT_EQ(read_file(library_ / "Reports" / "2024" / "r.txt"), "r");
  // No paths at all is a valid request with an empty report.
  EXPECT_EQ(promote({}).value(), MoveReport{});
}

TEST_F(PromotionTest, ArchivedProjectsOfferAndPromoteNothing) {
  ASSERT_TRUE(manager_->archive("work", "thesis"));
  // "x" does not exist, but the archived state is checked first and fails the whole call instead
  // of skipping the item.
  EXPECT_EQ(promotion_error_of(promote({"x"})),
            "invalid params: cannot promote from an archived project: work/thesis");
  EXPECT_EQ(promotion_error_of(manager_->promote_candidates("work", "thesis")),
            "invalid params: cannot list promotion candidates for an archived project: "
            "work/thesis");
}

// The project also holds its overview, the agents' folder and a link, so a count of 3 shows that
// all of these are left out.
TEST_F(PromotionTest, CandidatesAreFoldersThenFilesWithSizes) {
  write_promoted_file(project_ / "zeta.md", "12345");
  write_promoted_file(project_ / "Alpha" / "a.txt", "abc");
  write_promoted_file(project_ / "Alpha" / "deep" / "b.txt", "de");
  write_promoted_file(project_ / "beta.txt", "");
  fs::create_symlink(outside_, project_ / "link");
  const auto candidates = manager_->promote_candidates("work", "thesis").value();
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].name, "Alpha");
  EXPECT_TRUE(candidates[0].is_dir);
  // 3 bytes in a.txt and 2 in deep/b.txt: the size covers the whole tree.
  EXPECT_EQ(candidates[0].size, 5u);
  EXPECT_EQ(candidates[1].name, "beta.txt");
  EXPECT_EQ(candidates[2].name, "zeta.md");
  EXPECT_EQ(candidates[2].size, 5u);
  EXPECT_FALSE(candidates[2].is_dir);
  EXPECT_TRUE(candidates[2].modified_ms.has_value());
}

// The dumped text is compared as a whole, so the order of the members matters, and empty lists are
// written out, not dropped.
TEST(MoveReportTest, SerializesMembersInOrder) {
  const MoveReport report{{"a.md"}, {{"b", "source not found"}}};
  EXPECT_EQ(report.serialize().dump(),
            R"({"moved":["a.md"],"skipped":[{"path":"b","reason":"source not found"}]})");
  EXPECT_EQ(MoveReport{}.serialize().dump(), R"({"moved":[],"skipped":[]})");
}

// The check does not clean the path; promote removes the dots afterwards. A ".." is refused even
// where, as in "a/../b", the path would stay inside.
TEST(ValidateRelativePathTest, KeepsTheTextAsGiven) {
  EXPECT_EQ(validate_relative_path("a/./b").value(), fs::path("a/./b"));
  EXPECT_EQ(validate_relative_path("a/../b").error().text(),
            "path escapes the project root: a/../b");
}

// 4 and 2 bytes make 6, and the link to x adds nothing. A link or a missing path as the starting
// point gives 0, not an error.
TEST(PathSizeTest, CountsFilesNotLinks) {
  tavolen::testing::TempDir dir;
  write_promoted_file(dir.path() / "a" / "x", "1234");
  write_promoted_file(dir.path() / "a" / "b" / "y", "12");
  fs::create_symlink(dir.path() / "a" / "x", dir.path() / "a" / "link");
  EXPECT_EQ(path_size(dir.path() / "a"), 6u);
  EXPECT_EQ(path_size(dir.path() / "a" / "link"), 0u);
  EXPECT_EQ(path_size(dir.path() / "missing"), 0u);
}

}  // namespace
}  // namespace tavolen::core::projects
