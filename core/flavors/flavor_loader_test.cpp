#include "core/flavors/flavor_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.h"

namespace tavolen::core::flavors {
namespace {

void put_flavor_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(LoadFlavor, ReadsTheRoleWithItsPolicy) {
  const tavolen::testing::TempDir temp;
  put_flavor_file(temp.path() / "builder" / "FLAVOR.md",
                  "---\nname: Builder\ndescription: builds\n---\n\nYou are the builder.\n");
  put_flavor_file(temp.path() / "builder" / "tavolen.yaml",
                  "preferred_executors:\n  - \"cli:codex\"\n  - subagent\ntoken_cap: 900\n");
  put_flavor_file(temp.path() / "plain" / "FLAVOR.md", "---\nname: P\ndescription: p\n---\nBody");
  const auto builder = load_flavor(temp.path(), "builder");
  ASSERT_TRUE(builder && *builder) << (builder ? "none" : builder.error().to_string());
  EXPECT_EQ((*builder)->name, "builder");
  EXPECT_EQ((*builder)->frontmatter.name, "Builder");
  EXPECT_EQ((*builder)->body, "You are the builder.\n");
  EXPECT_EQ((*builder)->policy.preferred_executors,
            (std::vector<std::string>{"cli:codex", "subagent"}));
  EXPECT_EQ((*builder)->policy.token_cap, 900u);
  const auto plain = load_flavor(temp.path(), "plain");
  ASSERT_TRUE(plain && *plain);
  EXPECT_EQ((*plain)->policy, FlavorPolicy{});
  const auto missing = load_flavor(temp.path(), "nobody");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(LoadFlavor, RefusesBadNamesAndDocuments) {
  const tavolen::testing::TempDir temp;
  put_flavor_file(temp.path() / "bare" / "FLAVOR.md", "just a body\n");
  put_flavor_file(temp.path() / "side" / "FLAVOR.md", "---\nname: S\ndescription: s\n---\nB");
  put_flavor_file(temp.path() / "side" / "tavolen.yaml", "token_cap: [1\n");
  put_flavor_file(temp.path() / "FLAVOR.md", "---\nname: Up\ndescription: up\n---\nB");
  struct Case {
    std::string name;
    Error::Kind kind;
    std::string text_start;
  };
  const std::vector<Case> cases{
      {"..", Error::Kind::InvalidParams, "flavor is not a single path component"},
      {"a/../..", Error::Kind::InvalidParams, "flavor is not a single path component"},
      {"bare", Error::Kind::Internal, "FLAVOR.md is missing YAML frontmatter"},
      {"side", Error::Kind::Internal, "tavolen.yaml: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = load_flavor(temp.path(), c.name);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind(), c.kind);
    EXPECT_TRUE(loaded.error().own_text().starts_with(c.text_start)) << loaded.error().own_text();
  }
}

}  // namespace
}  // namespace tavolen::core::flavors
