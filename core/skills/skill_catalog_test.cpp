/*
 * Checks the catalog against real folders under a temporary directory, where each folder shows one
 * reason for a skill to be listed or left out.
 */
#include "core/skills/skill_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/temp_dir.h"

namespace tavolen::core::skills {
namespace {

// The parent folders come first because an ofstream does not create them. An empty text still
// leaves an empty file, which is enough for a marker.
void put_catalog_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string skill_document(const std::string& name) {
  return "---\nname: " + name + "\ndescription: does " + name + "\n---\n\nbody\n";
}

TEST(SkillCatalogLines, ListsEnabledSkillsThatParseSortedBySlug) {
  const tavolen::testing::TempDir temp;
  const auto dir = temp.path() / "skills";
  // Written before "alpha", so the expected order differs from the order of creation.
  put_catalog_file(dir / "zeta" / "SKILL.md", skill_document("Zeta"));
  put_catalog_file(dir / "alpha" / "SKILL.md", skill_document("Alpha"));
  put_catalog_file(dir / "off" / "SKILL.md", skill_document("Off"));
  put_catalog_file(dir / "off" / ".disabled", "");
  put_catalog_file(dir / "empty" / "notes.md", "no skill here");
  put_catalog_file(dir / "bare" / "SKILL.md", "no frontmatter\n");
  put_catalog_file(dir / "nameless" / "SKILL.md", "---\ndescription: x\n---\nbody\n");
  // 65 characters, one past the name limit of 64.
  put_catalog_file(dir / "long" / "SKILL.md", skill_document(std::string(65, 'n')));
  put_catalog_file(dir / "badside" / "SKILL.md", skill_document("Bad side"));
  put_catalog_file(dir / "badside" / "tavolen.yaml", "cache: [unclosed\n");
  // Well-formed text, but a file directly in the folder is not a skill directory.
  put_catalog_file(dir / "plain.md", skill_document("Plain file"));
  EXPECT_EQ(skill_catalog_lines(dir),
            (std::vector<std::string>{"- Alpha: does Alpha", "- Zeta: does Zeta"}));
  EXPECT_TRUE(skill_catalog_lines(temp.path() / "missing").empty());
}

}  // namespace
}  // namespace tavolen::core::skills
