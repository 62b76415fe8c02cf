/*
 * Checks the fragment list, its rendering into blocks, and the bodies of the simple fragments. The
 * manager tests start from the defaults, replace some by marker, then compare both the marker
 * order and the blocks, since a fragment without a body shows only in the first. The fragment
 * tests call body() directly and pin down blank input, invalid UTF-8 and the character limit of a
 * topic page.
 */
#include "core/context/context_manager.h"

#include <gtest/gtest.h>

#include "core/context/fragments.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::context {
namespace {

using Blocks = std::vector<std::string>;

// A fragment with a chosen marker, to watch replacement by marker.
class Named final : public ContextualUserFragment {
 public:
  Named(std::string marker, std::string body)
      : marker_(std::move(marker)), body_(std::move(body)) {}
  // The view points into marker_, so it is valid only while this fragment lives; markers() copies
  // it into a string.
  std::string_view marker() const override { return marker_; }
  std::optional<std::string> body() const override { return body_; }

 private:
  std::string marker_;
  std::string body_;
};

// Lists the fragments without a body too, which the rendered blocks leave out.
std::vector<std::string> markers(const ContextManager& manager) {
  std::vector<std::string> out;
  for (const auto& fragment : manager.fragments()) out.emplace_back(fragment->marker());
  return out;
}

TEST(ContextManager, DefaultsRenderEnvironmentAndPermissions) {
  const auto manager = ContextManager::with_default_fragments("/home/ann/work", "turn text");
  EXPECT_EQ(markers(manager), (Blocks{"env", "core_memory", "recent_episodic", "permissions"}));
  EXPECT_EQ(manager.turn_text(), "turn text");
  // Four fragments give two blocks: the empty core memory and the empty episode list have no body
  // and are skipped.
  EXPECT_EQ(collect_external_blocks(manager),
            (Blocks{"<external_env>\nos: linux\narch: x86_64\ncwd: /home/ann/work\n</external_env>",
                    "<external_permissions>\nread-only\n</external_permissions>"}));
}

TEST(ContextManager, RegisterReplacesByExactMarkerAndMovesToTheEnd) {
  auto manager = ContextManager::with_default_fragments("/", std::nullopt);
  manager.register_fragment(std::make_unique<Named>("core_memory", "me"));
  manager.register_fragment(std::make_unique<Named>("core_memory", "me again"));
  // Differs from the marker above only in case, so it replaces nothing and both stay.
  manager.register_fragment(std::make_unique<Named>("Core_Memory", "other"));
  // An empty profile still has a body, present but empty, so its block is rendered with an empty
  // line between the tags.
  manager.register_fragment(std::make_unique<PermissionProfileFragment>(""));
  EXPECT_EQ(markers(manager),
            (Blocks{"env", "recent_episodic", "core_memory", "Core_Memory", "permissions"}));
  const auto blocks = collect_external_blocks(manager);
  // Five fragments, four blocks: recent_episodic has no body, which puts core_memory at index 1
  // and permissions at index 3.
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[1], "<external_core_memory>\nme again\n</external_core_memory>");
  EXPECT_EQ(blocks[3], "<external_permissions>\n\n</external_permissions>");
}

TEST(Fragments, SimpleBodiesForEachCondition) {
  const std::optional<std::string> none;
  // The byte 0xFF is not valid UTF-8, so it comes out as U+FFFD, three bytes long.
  EXPECT_EQ(EnvironmentFragment("/tmp/a\xff").body(),
            "os: linux\narch: x86_64\ncwd: /tmp/a\xEF\xBF\xBD");
  EXPECT_EQ(RecentEpisodicFragment({}).body(), none);
  EXPECT_EQ(RecentEpisodicFragment({"a", "b"}).body(), "a\nb");
  EXPECT_EQ(AgentRoleFragment(" \n\t").body(), none);
  EXPECT_EQ(AgentRoleFragment("\n  Plan trips.  \n").body(),
            "your role for this task:\nPlan trips.");
  EXPECT_EQ(NetworkRuleFragment({}).body(), none);
  EXPECT_EQ(NetworkRuleFragment({"a.com", "b.org"}).body(), "always-allowed hosts:\na.com\nb.org");
  EXPECT_EQ(AvailableSkillsFragment("  ").body(), none);
  EXPECT_EQ(AvailableSkillsFragment("- pdf: reads PDFs\n").body(),
            "available tools:\n- pdf: reads PDFs");
  EXPECT_EQ(PermissionProfileFragment("x").body(), "x");
  EXPECT_EQ(AvailableSkillsFragment("").marker(), "available_tools");
}

// One fragment object is asked again after each write, so a body kept from an earlier call would
// fail here. Blank text and invalid UTF-8 both count as no memory, while front matter is kept as
// part of the text.
TEST(Fragments, CoreMemoryReadsTheFileWhenRendered) {
  tavolen::testing::TempDir dir;
  const auto path = dir.path() / "profile.md";
  const CoreMemoryFragment fragment(path);
  EXPECT_EQ(fragment.body(), std::nullopt);  // missing
  tavolen::testing::write_file(path, " \n\t\n");
  EXPECT_EQ(fragment.body(), std::nullopt);
  tavolen::testing::write_file(path, "\n\n---\ntype: profile\n---\n## Identity\nAnn\n\n");
  EXPECT_EQ(fragment.body(), "---\ntype: profile\n---\n## Identity\nAnn");
  tavolen::testing::write_file(path, "bad \xff");
  EXPECT_EQ(fragment.body(), std::nullopt);
  EXPECT_EQ(CoreMemoryFragment(std::nullopt).body(), std::nullopt);
}

TEST(Fragments, TopicPageCapsAtSixThousandCharacters) {
  // A blank summary drops the whole page, even when there are facts.
  EXPECT_EQ(TopicPageFragment("T", "  ", {"fact"}).body(), std::nullopt);
  EXPECT_EQ(TopicPageFragment("Trip", " Going to Oslo. ", {}).body(),
            "current topic — Trip:\nGoing to Oslo.");
  // The summary is trimmed but the facts are not, hence the two spaces after the first dash.
  EXPECT_EQ(TopicPageFragment("Trip", "Oslo", {" in May ", "by train"}).body(),
            "current topic — Trip:\nOslo\nknown facts:\n-  in May \n- by train");

  // The header "current topic — T:\n" is 19 characters; "\nknown facts:" 13. Long
  // pages are compared with EXPECT_TRUE to keep failure output short.
  const std::string summary(5900, 's');
  const std::string big(70, 'f');
  const std::string fits(5999 - 19 - 5900 - 13 - 3, 'g');  // brings the page to 5,999
  // With 64 letters in the first fact the page has 5,999 characters. The next fact would add 3 +
  // 70, and even the short one 3 + 5, so both are left out.
  const auto page = TopicPageFragment("T", summary, {fits, big, "small"}).body();
  EXPECT_TRUE(page == "current topic — T:\n" + summary + "\nknown facts:\n- " + fits);
  // One letter more would make exactly 6,000 characters, and the fact is refused: a page with a
  // fact added must stay below the limit. The facts line remains, with nothing under it.
  const auto one_more = TopicPageFragment("T", summary, {fits + "g"}).body();
  EXPECT_TRUE(one_more == "current topic — T:\n" + summary + "\nknown facts:");

  std::string accented;
  for (int i = 0; i < 5990; ++i) accented += "\u00e9";
  // 19 + 5,990 characters before the facts line: cut to 6,000 characters,
  // two bytes each after the header.
  const auto cut = TopicPageFragment("T", accented, {"x"}).body();
  // FAIL leaves the test, so the dereferences below never meet an absent body.
  if (!cut) FAIL() << "the page has no body";
  const std::string header = "current topic — T:\n";
  // The limit counts characters, not bytes: 5,981 accented letters remain, which is 11,962 bytes.
  EXPECT_TRUE(*cut == header + accented.substr(0, std::size_t{6000 - 19} * 2)) << cut->size();
  // Just under the limit before the facts: the cut falls inside "\nknown facts:".
  const auto inside = TopicPageFragment("T", std::string(5975, 's'), {"x"}).body();
  // The header and summary take 19 + 5,975 = 5,994 characters, which leaves six: the line break
  // and "known".
  EXPECT_TRUE(inside == header + std::string(5975, 's') + "\nknown")
      << (inside ? inside->size() : 0);
}

}  // namespace
}  // namespace tavolen::core::context
