/*
 * Checks core memory first as text and then as files. The text tests pin down which headings are
 * recognised, how repeated and persona sections are combined, and that rendering and parsing give
 * back the same memory. The file tests save into a temporary vault and look at the profile and the
 * snapshots folder, including what remains after a save that fails.
 */
#include "core/memory/core_memory.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::memory {
namespace {

TEST(CoreMemoryParse, SectionsHeadingsAndPersona) {
  // The braces list identity, preferences and pinned context in that order. The cases cover
  // frontmatter, headings in other letter case, extra spaces and CRLF line ends, and text under a
  // heading that is not known. A repeated Preferences section keeps its last text, while repeated
  // persona sections are joined.
  const struct {
    std::string document;
    CoreMemory expected;
  } cases[] = {
      {"just some text\nwithout headings\n", {}},
      {"---\ntype: profile\n---\n## IDENTITY\n\n  Ann, a pilot  \n\n##    Pinned Context   \r\n"
       "keep it short\r\n",
       {"Ann, a pilot", "", "keep it short"}},
      {"#Identity\nlost\n### Identity\nalso lost\n## Identity\nkept", {"kept", "", ""}},
      {"## Preferences\nfirst\n## Preferences\nsecond\n", {"", "second", ""}},
      {"## Agent persona\nbe terse\n## Preferences\n\n", {"", "be terse", ""}},
      {"## Preferences\ntea\n## AGENT PERSONA\nbe terse\n## Notes\nlost\n## agent persona\nand "
       "kind",
       {"", "tea\n\nbe terse\nand kind", ""}},
      {"before\n## Other\nlost\n## Identity\nme", {"me", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(CoreMemory::parse(c.document), c.expected) << c.document;
}

TEST(CoreMemoryRender, AllHeadingsAlwaysAndRoundTrip) {
  EXPECT_EQ(CoreMemory{}.render(), "## Identity\n\n## Preferences\n\n## Pinned context\n\n");
  const CoreMemory memory{"Ann\nlikes maps", "", "Project X"};
  EXPECT_EQ(
      memory.render(),
      "## Identity\n\nAnn\nlikes maps\n\n## Preferences\n\n## Pinned context\n\nProject X\n\n");
  // The round trip goes through the full document, so the frontmatter must be stripped again on
  // the way back.
  EXPECT_EQ(CoreMemory::parse(memory.render_document()), memory);
  const std::string document = memory.render_document();
  EXPECT_TRUE(document.starts_with("---\n")) << document;
  // The two time fields are looked up by key alone, which keeps the test independent of their
  // values.
  for (const char* line :
       {"type: profile", "title: User profile", "description: Core identity and preferences",
        "created_at:", "updated_at:"}) {
    EXPECT_NE(document.find(line), std::string::npos) << line;
  }
  CoreMemory changed = memory;
  changed.set(CoreSlot::Preferences, "tea");
  changed.set(CoreSlot::PinnedContext, "");
  EXPECT_EQ(changed, (CoreMemory{"Ann\nlikes maps", "tea", ""}));
}

TEST(CoreMemoryFiles, SaveSnapshotsThePreviousVersion) {
  tavolen::testing::TempDir vault;
  const auto profile = core_memory_profile_path(vault.path());
  EXPECT_EQ(CoreMemory::load(profile).value(), CoreMemory{});

  ASSERT_TRUE(CoreMemory::save(vault.path(), {"first", "", ""}, 100).has_value());
  // The first save had no earlier profile to keep.
  EXPECT_FALSE(std::filesystem::exists(vault.path() / "snapshots"));
  const std::string first = tavolen::testing::read_file(profile);
  EXPECT_EQ(CoreMemory::load(profile).value(), (CoreMemory{"first", "", ""}));

  // 2 to the power of 100 does not fit in 64 bits, so the snapshot's name proves that the stamp is
  // printed at its full width.
  const unsigned __int128 big = static_cast<unsigned __int128>(1) << 100;
  ASSERT_TRUE(CoreMemory::save(vault.path(), {"second", "", ""}, big).has_value());
  // The snapshot is compared with the bytes read before the second save, not with a fresh
  // rendering.
  EXPECT_EQ(tavolen::testing::read_file(vault.path() / "snapshots" /
                                        "profile-1267650600228229401496703205376.md"),
            first);
  EXPECT_EQ(CoreMemory::load(profile).value(), (CoreMemory{"second", "", ""}));
}

TEST(CoreMemoryFiles, LostPreambleIsNotWrittenBackAndBadBytesFail) {
  tavolen::testing::TempDir vault;
  const auto profile = core_memory_profile_path(vault.path());
  std::filesystem::create_directories(profile.parent_path());
  tavolen::testing::write_file(profile, "stray line\n## Identity\nAnn\n");
  // Loading drops the line before the first heading, so saving what was loaded removes it from the
  // profile.
  ASSERT_TRUE(CoreMemory::save(vault.path(), CoreMemory::load(profile).value(), 1).has_value());
  EXPECT_EQ(tavolen::testing::read_file(profile).find("stray"), std::string::npos);

  // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8.
  tavolen::testing::write_file(profile, "## Identity\n\xff\xfe\n");
  const auto loaded = CoreMemory::load(profile);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().kind(), Error::Kind::Io);
}

TEST(CoreMemoryFiles, SnapshotFailureLeavesTheProfile) {
  tavolen::testing::TempDir vault;
  const auto profile = core_memory_profile_path(vault.path());
  ASSERT_TRUE(CoreMemory::save(vault.path(), {"keep", "", ""}, 1).has_value());
  // A plain file with the folder's name makes creating the snapshots folder fail, which happens
  // before the profile is written.
  tavolen::testing::write_file(vault.path() / "snapshots", "a file in the way");
  const std::string before = tavolen::testing::read_file(profile);
  EXPECT_FALSE(CoreMemory::save(vault.path(), {"lost", "", ""}, 2).has_value());
  EXPECT_EQ(tavolen::testing::read_file(profile), before);
}

}  // namespace
}  // namespace tavolen::core::memory
