/*
 * Runs the folder indexing on real files in a scratch folder with a real store, then reads the
 * memories table to see which files became rows and what a second run does to them.
 */
#include "core/memory/surfacing_manager.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/testing/db_fixture.h"
#include "testing/whole_file.h"

namespace tavolen::core::memory {
namespace {

using storage::testing_support::FreshDbTest;
using storage::testing_support::rows;
using Rows = std::vector<std::string>;

class SurfacingTest : public FreshDbTest {
 protected:
  void SetUp() override {
    FreshDbTest::SetUp();
    store_ =
        std::make_unique<SqliteMemoryStore>(*db_, embeddings::shared_embedder(), scratch_.path());
    folder_ = scratch_.path() / "memory";
    std::filesystem::create_directories(folder_);
  }
  void note(const std::string& name, const std::string& text) {
    tavolen::testing::write_file(folder_ / name, text);
  }

  std::unique_ptr<SqliteMemoryStore> store_;
  std::filesystem::path folder_;
};

TEST_F(SurfacingTest, IndexesOnlyNonEmptyMarkdownNotes) {
  // The only file that qualifies. The others fail on one point each: upper-case extension, a name
  // that is only the extension, another extension, nothing left after trimming, invalid UTF-8, and
  // a folder named like a note.
  note("tea.md", "\n  Likes oolong.\n");
  note("shout.MD", "ignored");
  note(".md", "ignored");
  note("plain.txt", "ignored");
  note("blank.md", " \n\t");
  // The byte 0xff cannot occur in UTF-8.
  note("bad.md", "\xff\xfe");
  std::filesystem::create_directories(folder_ / "dir.md");
  const SurfacingManager manager(*store_);
  EXPECT_EQ(manager.reindex_dir(folder_, "garden").value(), 1);
  EXPECT_EQ(
      rows(*db_,
           "SELECT kind, text, source, confidence, project_slug, surfaced_path, "
           "evidence_turn_ids, embedding IS NOT NULL FROM memories"),
      (Rows{"note|Likes oolong.|file|1.0|garden|" + (folder_ / "tea.md").string() + "|[]|1"}));
  // A folder that cannot be listed gives a count of 0, not an error.
  EXPECT_EQ(manager.reindex_dir(scratch_.path() / "absent", std::nullopt).value(), 0);
}

TEST_F(SurfacingTest, EditsUpdateInPlaceAndRenamesAddRows) {
  const SurfacingManager manager(*store_);
  note("a.md", "first");
  ASSERT_EQ(manager.reindex_dir(folder_, "one").value(), 1);
  note("a.md", "second");
  ASSERT_EQ(manager.reindex_dir(folder_, "two").value(), 1);
  // The second run changes the text under the same id, but the row keeps the project "one" from
  // when it was added.
  EXPECT_EQ(rows(*db_, "SELECT id, text, project_slug FROM memories"), (Rows{"1|second|one"}));
  // Rows are known by path, so the renamed file is new: it gets row 2 with no project, and row 1
  // stays behind with its old path.
  std::filesystem::rename(folder_ / "a.md", folder_ / "b.md");
  ASSERT_EQ(manager.reindex_dir(folder_, std::nullopt).value(), 1);
  EXPECT_EQ(rows(*db_, "SELECT id, text, project_slug FROM memories ORDER BY id"),
            (Rows{"1|second|one", "2|second|NULL"}));
}

}  // namespace
}  // namespace tavolen::core::memory
