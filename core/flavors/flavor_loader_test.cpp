/*
 * Runs the loader against real folders in a temporary directory, as its results depend on which
 * files, markers and links exist. Two tests load single flavors, where a failure must carry the
 * right error kind. The last loads a whole directory, where one bad folder must not hide the
 * others. Each test builds its own tree, so none relies on another's files.
 */
#include "core/flavors/flavor_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.h"

namespace tavolen::core::flavors {
namespace {

// Creates the parent folders first, since an output stream does not make them. The stream is a
// temporary, so the file is closed when the statement ends.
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
  const auto builder_read = load_flavor(temp.path(), "builder");
  ASSERT_TRUE(builder_read) << builder_read.error().to_string();
  const auto& builder = *builder_read;
  // Two layers are unwrapped: the outer one says whether loading failed, the inner one whether the
  // flavor exists.
  if (!builder) FAIL() << "the builder was not found";
  EXPECT_EQ(builder->name, "builder");
  EXPECT_EQ(builder->frontmatter.name, "Builder");
  EXPECT_EQ(builder->body, "You are the builder.\n");
  EXPECT_EQ(builder->policy.preferred_executors,
            (std::vector<std::string>{"cli:codex", "subagent"}));
  EXPECT_EQ(builder->policy.token_cap, 900u);
  const auto plain = load_flavor(temp.path(), "plain");
  ASSERT_TRUE(plain) << plain.error().to_string();
  // The transform yields an optional policy, and an empty optional never equals a value, so this
  // checks both that the flavor was found and that having no sidecar means defaults.
  EXPECT_EQ(plain->transform([](const Flavor& flavor) { return flavor.policy; }), FlavorPolicy{});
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
    // Only the start is compared, because `tavolen.yaml: ` is followed by the details of the YAML
    // error.
    EXPECT_TRUE(loaded.error().own_text().starts_with(c.text_start)) << loaded.error().own_text();
  }
}

TEST(LoadAllFlavors, ListsFlavorsDisabledOnesAndErrorsAndFindsThemByExactName) {
  const tavolen::testing::TempDir temp;
  const std::string good = "---\nname: G\ndescription: g\n---\nBody";
  put_flavor_file(temp.path() / "writer" / "FLAVOR.md", good);
  put_flavor_file(temp.path() / "builder" / "FLAVOR.md", good);
  put_flavor_file(temp.path() / "off" / "FLAVOR.md", good);
  put_flavor_file(temp.path() / "off" / ".disabled", "");
  put_flavor_file(temp.path() / "broken" / "FLAVOR.md", "no frontmatter\n");
  // Without a FLAVOR.md this folder is not an error either; it appears in none of the lists.
  put_flavor_file(temp.path() / "empty" / "notes.txt", "x");
  // The link points at a folder that loads under its own name, so `linked` is missing from the
  // results because links are skipped, not because its content is bad.
  std::filesystem::create_directory_symlink(temp.path() / "writer", temp.path() / "linked");

  const auto listing = load_all(temp.path());
  std::vector<std::string> names;
  names.reserve(listing.flavors.size());
  for (const auto& flavor : listing.flavors) names.push_back(flavor.name);
  EXPECT_EQ(names, (std::vector<std::string>{"builder", "writer"}));
  EXPECT_EQ(listing.disabled, std::vector<std::string>{"off"});
  EXPECT_EQ(listing.errors, (std::vector<std::pair<std::string, std::string>>{
                                {"broken", "FLAVOR.md is missing YAML frontmatter"}}));
  const auto absent = load_all(temp.path() / "absent");
  EXPECT_TRUE(absent.flavors.empty() && absent.disabled.empty() && absent.errors.empty());

  struct Case {
    std::string name;
    bool found;
  };
  // Names are compared with those of loaded folders, so `Builder` misses `builder` even on a file
  // system that ignores case, and `../writer` or the empty name can equal no folder.
  const Case cases[] = {{"builder", true}, {"Builder", false},   {"off", false}, {"broken", false},
                        {"linked", false}, {"../writer", false}, {"", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(load_flavor_by_name(temp.path(), c.name).has_value(), c.found) << c.name;
  }
}

}  // namespace
}  // namespace tavolen::core::flavors
