/*
 * Exercises the skills manager and parse_skill on real files under a temporary directory. Tests
 * that need existing skills write them with put or write_file and then call the code under test.
 * Others hand text straight to parse_skill, or let write create the files and read them back.
 */
#include "core/skills/skills_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::skills {
namespace {

namespace fs = std::filesystem;

// Inserts the values unquoted, so callers must pass text that is valid as a plain YAML value.
std::string skill_doc(const std::string& name, const std::string& description,
                      const std::string& body = "Do the thing.") {
  return "---\nname: " + name + "\ndescription: " + description + "\n---\n\n" + body + "\n";
}

// The test framework builds a new fixture for each test, so no test sees files from another. dir()
// only names the skills folder; put creates it on first use.
class SkillsManagerTest : public ::testing::Test {
 protected:
  fs::path dir() const { return temp_.path() / "skills"; }
  void put(const std::string& relative, const std::string& text) {
    const fs::path path = dir() / relative;
    fs::create_directories(path.parent_path());
    tavolen::testing::write_file(path, text);
  }
  static std::vector<std::string> slugs(const std::vector<Skill>& skills) {
    std::vector<std::string> names;
    names.reserve(skills.size());
    for (const auto& skill : skills) names.push_back(skill.slug);
    return names;
  }
  tavolen::testing::TempDir temp_;
};

TEST_F(SkillsManagerTest, ListsSkillsInByteOrderWithDisabledAndBrokenOnesApart) {
  // Creation order differs from the expected order. "B" (0x42) sorts before "a" (0x61) in bytes,
  // which an ordering that ignores case would not give.
  for (const char* slug : {"b", "a", "B"})
    put(std::string(slug) + "/SKILL.md", skill_doc(slug, "d"));
  put("broken/SKILL.md", "no fences here\n");
  // Without fences this text would land in errors if it were parsed, so its absence there shows
  // that the marker is checked first.
  put("off/SKILL.md", "not even parsed");
  put("off/.disabled", "");
  put("empty/notes.md", "a folder without SKILL.md is no skill");
  put("loose.md", skill_doc("loose", "plain files are ignored"));
  put("long/SKILL.md", skill_doc(std::string(65, 'n'), "d"));

  const auto listing = SkillsManager(dir()).list();
  EXPECT_EQ(slugs(listing.skills), (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(listing.disabled, std::vector<std::string>{"off"});
  // Sorted here because load_all leaves errors in directory order, which is unspecified.
  auto errors = listing.errors;
  std::sort(errors.begin(), errors.end());
  EXPECT_EQ(errors, (std::vector<std::pair<std::string, std::string>>{
                        {"broken", "SKILL.md is missing YAML frontmatter"},
                        {"long", "name exceeds 64 chars"}}));
  // Index 1 is "a". The blank line after the closing fence is dropped and the final line break is
  // kept.
  EXPECT_EQ(listing.skills[1].body, "Do the thing.\n");
}

TEST_F(SkillsManagerTest, AMissingFolderListsNothing) {
  const auto listing = SkillsManager(temp_.path() / "nowhere").list();
  EXPECT_TRUE(listing.skills.empty());
  EXPECT_TRUE(listing.disabled.empty());
  EXPECT_TRUE(listing.errors.empty());
}

// Without a sidecar the tier is read_only. With both an input and a write tool, write wins
// although input is listed first. The effect is matched exactly, so "Write" with a capital counts
// as neither.
TEST_F(SkillsManagerTest, TheTierFollowsTheSidecarsToolEffects) {
  struct Case {
    std::optional<std::string> sidecar;
    std::string tier;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "read_only"},
      {"dependencies:\n  tools:\n    - {name: ask, effect: input}\n    - {name: w, effect: "
       "write}\n",
       "write_effecting"},
      {"dependencies:\n  tools:\n    - {name: ask, effect: input}\n", "user_mediated"},
      {"dependencies:\n  tools:\n    - {name: w, effect: Write}\n", "read_only"},
  };
  for (const auto& c : cases) {
    const auto skill = parse_skill("s", skill_doc("n", "d"), c.sidecar);
    ASSERT_TRUE(skill) << skill.error().to_string();
    EXPECT_EQ(skill_summary(*skill, true), (nlohmann::json{{"slug", "s"},
                                                           {"name", "n"},
                                                           {"description", "d"},
                                                           {"tier", c.tier},
                                                           {"enabled", true}}));
  }
  // The list is never closed, so the YAML itself is broken. The error must name the sidecar as its
  // source, because the frontmatter here is fine.
  const auto bad = parse_skill("s", skill_doc("n", "d"), "dependencies: [\n");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().to_string().starts_with("tavolen.yaml: ")) << bad.error().to_string();
}

// Name and description are tried at their limits and one past them. An empty short_description and
// an empty body are both accepted.
TEST_F(SkillsManagerTest, ParsingRefusesWithTheFirstFault) {
  std::string name64;
  for (int i = 0; i < 64; ++i) name64 += "\xC3\xA9";  // 64 characters, 128 bytes
  struct Case {
    std::string doc;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {skill_doc(name64, "d"), std::nullopt},
      {skill_doc(name64 + "x", "d"), "name exceeds 64 chars"},
      {skill_doc("n", std::string(1024, 'd')), std::nullopt},
      {skill_doc("n", std::string(1025, 'd')), "description exceeds 1024 chars"},
      {"---\nname: n\ndescription: d\nshort_description: ''\n---\n", std::nullopt},
      {"just text", "SKILL.md is missing YAML frontmatter"},
  };
  for (const auto& c : cases) {
    const auto skill = parse_skill("s", c.doc, std::nullopt);
    if (c.error) {
      // Only the first 40 bytes are printed, since some documents here run past a thousand
      // characters.
      ASSERT_FALSE(skill) << c.doc.substr(0, 40);
      EXPECT_EQ(skill.error().to_string(), *c.error);
    } else {
      EXPECT_TRUE(skill) << skill.error().to_string();
    }
  }
  // The description is missing, so the fault comes from the YAML reader and carries the
  // "frontmatter: " prefix, unlike the length errors above.
  const auto unreadable = parse_skill("s", "---\nname: n\n---\n", std::nullopt);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().to_string().starts_with("frontmatter: "))
      << unreadable.error().to_string();
}

TEST_F(SkillsManagerTest, GetFindsDisabledSkillsAndReportsFaults) {
  put("off/SKILL.md", skill_doc("Off", "sleeping"));
  put("off/.disabled", "");
  put("broken/SKILL.md", "---\nname: [\n---\n");
  const SkillsManager manager(dir());
  // value_or turns an error into an empty optional, so the check below catches both a failed read
  // and a missing skill.
  const std::optional<Skill> off = manager.get("off").value_or(std::nullopt);
  if (!off) FAIL() << "the disabled skill was not read";
  EXPECT_EQ(off->frontmatter.name, "Off");
  // A missing skill is a success without a value: the outer result must hold and the inner
  // optional must be empty.
  const auto none = manager.get("absent");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  const auto broken = manager.get("broken");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), base::Error::Kind::Internal);
  EXPECT_TRUE(broken.error().own_text().starts_with("frontmatter: ")) << broken.error().to_string();
  // A skill document beside the folder, which no slug may reach.
  tavolen::testing::write_file(temp_.path() / "SKILL.md", skill_doc("Outside", "d"));
  // "../skills/off" would lead back to a skill that exists, so only the check of the slug itself
  // can refuse it.
  for (const char* slug : {"", ".", "..", "../skills/off"}) {
    const auto refused = manager.get(slug);
    ASSERT_FALSE(refused) << slug;
    EXPECT_EQ(refused.error().kind(), base::Error::Kind::InvalidParams) << slug;
  }
}

// "z" comes before "a" because sorting happens within a folder, and the main folder's skills go
// first.
TEST_F(SkillsManagerTest, FurtherFoldersFollowTheSkillsFolder) {
  put("z/SKILL.md", skill_doc("z", "d"));
  const fs::path more = temp_.path() / "more";
  fs::create_directories(more / "a");
  tavolen::testing::write_file(more / "a" / "SKILL.md", skill_doc("a", "d"));
  SkillsManager manager(dir());
  manager.add_dir(more);
  EXPECT_EQ(slugs(manager.list().skills), (std::vector<std::string>{"z", "a"}));
}

// Nothing is put in place beforehand, so write has to create the skills folder as well as the
// skill's own. Copied in raw, the second line of the description would become a second
// `description` key; here it must read back as part of the value.
TEST_F(SkillsManagerTest, WriteKeepsYamlSyntaxInValuesAndRefusesSlugsThatAreNotOneName) {
  const SkillsManager manager(dir());
  ASSERT_TRUE(manager.write("plan", "Plan: the #1 way", "line one\ndescription: forged", "Body"));
  const std::optional<Skill> skill = manager.get("plan").value_or(std::nullopt);
  if (!skill) FAIL() << "the written skill was not read";
  EXPECT_EQ(skill->frontmatter.name, "Plan: the #1 way");
  EXPECT_EQ(skill->frontmatter.description, "line one\ndescription: forged");
  EXPECT_EQ(skill->body, "Body\n");
  // Written again: replaced whole.
  ASSERT_TRUE(manager.write("plan", "Plan", "d", "New"));
  // Compares the exact text: simple values are written without quotes, and nothing of the longer
  // first version remains.
  EXPECT_EQ(tavolen::testing::read_file(dir() / "plan" / "SKILL.md"),
            "---\nname: Plan\ndescription: d\n---\n\nNew\n");
  for (const char* slug : {"", ".", "..", "a/b"}) {
    const auto refused = manager.write(slug, "n", "d", "b");
    ASSERT_FALSE(refused) << slug;
    EXPECT_EQ(refused.error().kind(), base::Error::Kind::InvalidParams) << slug;
  }
  // The slug ".." would have put the document here, one level above the skills folder.
  EXPECT_FALSE(fs::exists(temp_.path() / "SKILL.md"));
}

}  // namespace
}  // namespace tavolen::core::skills
