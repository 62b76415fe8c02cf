/*
 * Runs the skill tool against a real skills folder in a temporary directory, filled through the
 * manager and by files written by hand. One test fixes the exact JSON answered for a stored skill,
 * and the other pairs bad arguments and bad folders with the exact error text.
 */
#include "core/tools/builtin/load_skill.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class LoadSkillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    skills_ = std::make_shared<skills::SkillsManager>(temp_.path() / "vault" / "skills");
    ASSERT_TRUE(skills_->write("notes", "Notes", "Keep notes: tidy", "Step one.").has_value());
  }
  // Declared before the manager, so the directory is destroyed after it.
  tavolen::testing::TempDir temp_;
  std::shared_ptr<skills::SkillsManager> skills_;
};

TEST_F(LoadSkillTest, AnswersTheSkillEvenWhenDisabled) {
  const LoadSkill tool(skills_);
  EXPECT_EQ(tool.effect(), ToolEffect::Read);
  EXPECT_EQ(tool.cacheable(), std::nullopt);
  // The body was written as "Step one." and is expected back with a closing newline.
  const json expected{{"body", "Step one.\n"},
                      {"description", "Keep notes: tidy"},
                      {"name", "Notes"},
                      {"slug", "notes"},
                      {"tier", "read_only"}};
  EXPECT_EQ(tool.call(json{{"slug", "notes"}}), ToolResult(expected));
  // The marker file is put straight into the skill's folder, and the same answer must come back.
  tavolen::testing::write_file(skills_->dir() / "notes" / ".disabled", "");
  EXPECT_EQ(tool.call(json{{"slug", "notes"}}), ToolResult(expected));
}

TEST_F(LoadSkillTest, RefusalsReachTheModelAsText) {
  // A skill document outside the skills folder, which no slug may reach.
  tavolen::testing::write_file(temp_.path() / "vault" / "SKILL.md",
                               "---\nname: outside\ndescription: d\n---\n\nx\n");
  // This folder exists but its document cannot be parsed, so the lookup gives an error instead of
  // "no skill".
  fs::create_directories(skills_->dir() / "broken");
  tavolen::testing::write_file(skills_->dir() / "broken" / "SKILL.md", "no frontmatter\n");
  const LoadSkill tool(skills_);
  const struct {
    json args;
    std::string error;
  } cases[] = {
      {json::object(), "missing `slug`"},
      {json{{"slug", 4}}, "missing `slug`"},
      {json::array(), "missing `slug`"},
      {json{{"slug", "absent"}}, "no skill `absent`"},
      {json{{"slug", ".."}}, "invalid params: skill is not a single path component: .."},
      {json{{"slug", "."}}, "invalid params: skill is not a single path component: ."},
      {json{{"slug", ""}}, "invalid params: skill is not a single path component: "},
      {json{{"slug", "../skills/notes"}},
       "invalid params: skill is not a single path component: ../skills/notes"},
      {json{{"slug", "broken"}}, "SKILL.md is missing YAML frontmatter"},
  };
  for (const auto& c : cases) {
    // The arguments are printed on a mismatch, since many rows share an error text.
    EXPECT_EQ(tool.call(c.args), ToolResult(std::unexpected(c.error))) << c.args.dump();
  }
}

}  // namespace
}  // namespace tavolen::core::tools
