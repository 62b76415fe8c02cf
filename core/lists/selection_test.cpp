/*
 * Checks the list helpers with small hand-made inputs: index search, in-place removal, and the
 * building of evidence rows and file candidates. The inputs sit on the edges of the rules, such as
 * an item of exactly the compared length, content one byte over the limit, or a path listed twice.
 * The removal cases change their vectors in place and then look at what is left.
 */
#include "core/lists/selection.h"

#include <gtest/gtest.h>

namespace tavolen::core::lists {
namespace {

// The least a fragment needs for these tests: its marker is given at construction and doubles as
// its body. `marker()` returns a view into `marker_`, so it must not be used after the fragment is
// gone.
class Fragment : public context::ContextualUserFragment {
 public:
  explicit Fragment(std::string marker) : marker_(std::move(marker)) {}
  std::string_view marker() const override { return marker_; }
  std::optional<std::string> body() const override { return marker_; }

 private:
  std::string marker_;
};

TEST(SelectionTest, MatchingIndicesAscend) {
  const std::vector<std::string> items = {"email bob", "read", "post it", "sum"};
  // The sizes are 9, 4, 7 and 3, so "read" just fails the test for more than 4.
  EXPECT_EQ(collect_matching_indices(items, [](const std::string& s) { return s.size() > 4; }),
            (std::vector<std::size_t>{0, 2}));
}

TEST(SelectionTest, OnlyTheBlockWithTheNewestImageKeepsItsImages) {
  const auto is_image = [](const std::string& item) { return item.starts_with("img"); };
  std::vector<std::string> newest = {"text", "img1", "img2"};
  // The positions match, so the block is left whole: img1 stays too, although only one image can
  // be the newest.
  retain_context_items(newest, BlockPosition{3, 1}, {3, 1}, is_image);
  EXPECT_EQ(newest.size(), 3u);
  std::vector<std::string> older = {"img0", "text", "img3"};
  // Only the message position differs (2 against 3), which is enough to lose both images.
  retain_context_items(older, BlockPosition{3, 1}, {2, 1}, is_image);
  EXPECT_EQ(older, std::vector<std::string>{"text"});
  std::vector<std::string> no_images_anywhere = {"img?", "text"};
  // Without a newest image no block is exempt, so the predicate still runs and removes what it
  // matches.
  retain_context_items(no_images_anywhere, std::nullopt, {0, 0}, is_image);
  EXPECT_EQ(no_images_anywhere, std::vector<std::string>{"text"});
}

TEST(SelectionTest, RetainOtherFragmentsRemovesOnlyTheSameMarker) {
  std::vector<std::unique_ptr<context::ContextualUserFragment>> fragments;
  fragments.push_back(std::make_unique<Fragment>("env"));
  fragments.push_back(std::make_unique<Fragment>("workspace"));
  fragments.push_back(std::make_unique<Fragment>("env"));
  retain_other_fragments(fragments, "nothing");
  EXPECT_EQ(fragments.size(), 3u);
  retain_other_fragments(fragments, "env");
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0]->marker(), "workspace");
}

TEST(SelectionTest, EvidenceRowsAreSortedByPathWithSortedReasons) {
  // z.md has an extra value but no reasons, so it gets no row; a.md has reasons but no extra value
  // and gets one.
  const auto rows = collect_evidence_pill_rows<int>(
      {{"b.md", {"written by fs_write", "read by fs_read"}}, {"a.md", {"listed by fs_tree"}}},
      {{"b.md", {7}}, {"z.md", {9}}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].path, "a.md");
  EXPECT_TRUE(rows[0].extra.empty());
  EXPECT_EQ(rows[1].reasons, (std::vector<std::string>{"read by fs_read", "written by fs_write"}));
  EXPECT_EQ(rows[1].extra, std::vector<int>{7});
}

TEST(SelectionTest, TrajectoryStepsIncludeSmallResolvedFilesByDefault) {
  // exact.md sits right at the limit and big.md one byte above it. The second exact.md entry would
  // show up as status "second" if a later duplicate could win.
  const std::vector<ResolvedFile> resolved = {
      {"exact.md", "ok", "/setup/exact.md", std::string(32768, 'x'), 32768},
      {"big.md", "ok", "/setup/big.md", std::string(32769, 'x'), 32769},
      {"nosetup.md", "ok", std::nullopt, "x", 1},
      {"exact.md", "second", std::nullopt, std::nullopt, std::nullopt},
  };
  const auto steps = collect_trajectory_steps(
      {{"exact.md", {"read"}}, {"big.md", {"read"}}, {"nosetup.md", {}}, {"gone.md", {"x"}}},
      resolved);
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0], (FileCandidate{"exact.md", "/setup/exact.md", {"read"}, true, "ok", 32768}));
  EXPECT_FALSE(steps[1].include_by_default);
  // The content is small enough; the absent setup path alone rules it out.
  EXPECT_FALSE(steps[2].include_by_default);
  EXPECT_EQ(steps[3],
            (FileCandidate{"gone.md", std::nullopt, {"x"}, false, "not resolved", std::nullopt}));
}

}  // namespace
}  // namespace tavolen::core::lists
