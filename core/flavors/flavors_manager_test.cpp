/*
 * Runs FlavorsManager against a real directory tree in a temporary folder and checks the files it
 * leaves, the flavors it reads back and the errors it returns. The tests follow a flavor through
 * seeding, migration from the earlier built-ins, disabling and plain writes. Files are changed
 * directly between calls to stand for a user's edits; this works because the manager keeps nothing
 * in memory. The expected values come partly from literals, which pin the exact bytes, and partly
 * from the built-in tables, which pin the meaning after a round trip through the YAML.
 */
#include "core/flavors/flavors_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/flavors/builtin_flavors.h"
#include "testing/captured_log.h"
#include "testing/file_in_the_way.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::flavors {
namespace {

namespace fs = std::filesystem;
using tavolen::testing::read_file;
using tavolen::testing::write_file;

// The slug must be in the legacy table, since the search result is dereferenced unchecked. The
// reference outlives the local `table`, so this relies on legacy_builtin_flavors() giving a view
// of lasting storage.
const BuiltinFlavor& legacy(std::string_view slug) {
  const auto table = legacy_builtin_flavors();
  return *std::ranges::find(table, slug, &BuiltinFlavor::slug);
}

// Lists one level, dot files such as ".disabled" included. The error code keeps a missing
// directory from throwing, so an empty set means either an empty directory or none at all.
std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The flavor `slug` as read back; a failed or empty read fails the test and
// gives an empty flavor.
Flavor read_back(const FlavorsManager& manager, std::string_view slug) {
  auto read = manager.get(slug);
  if (!read) {
    ADD_FAILURE() << slug << ": " << read.error().to_string();
    return {};
  }
  std::optional<Flavor>& found = *read;
  if (!found) {
    ADD_FAILURE() << slug << " was not found";
    return {};
  }
  return std::move(*found);
}

// Gives each test its own temporary tree. The flavors directory is only a path here: nothing
// creates it until a test or a write does, so the first seeding also covers making the missing
// parents. A manager is built anew for each call, which costs nothing because it holds only the
// path.
class FlavorsManagerTest : public ::testing::Test {
 protected:
  fs::path dir() const { return temp_.path() / "vault" / ".tavolen" / "flavors"; }
  FlavorsManager manager() const { return FlavorsManager(dir()); }
  void put_legacy(std::string_view slug) {
    const auto& flavor = legacy(slug);
    // A failed ASSERT leaves only this helper, not the test that called it; the test is still
    // marked as failed but runs on.
    ASSERT_TRUE(manager()
                    .write(flavor.slug, flavor.name, flavor.description, flavor.system_prompt,
                           flavor.policy_text())
                    .has_value());
  }
  std::string text_of(const std::string& relative) const { return read_file(dir() / relative); }

  tavolen::testing::TempDir temp_;
};

// Pins both sides of the format: literal bytes for a few files, then the parsed values for the
// whole table, where a failure names the field that differs.
TEST_F(FlavorsManagerTest, AFreshVaultGetsTheNineBuiltInsByteForByte) {
  ASSERT_TRUE(manager().seed_defaults().has_value());
  EXPECT_EQ(entries_of(dir()),
            (std::set<std::string>{"analyst", "architect", "builder", "designer", "planner",
                                   "researcher", "reviewer", "secretary", "tester"}));
  // A single keyword is written as a scalar (`can_spawn: any`), while a list goes one item to a
  // line, as in the planner's policy below.
  EXPECT_EQ(text_of("secretary/tavolen.yaml"),
            "preferred_executors:\n  - subagent\ncan_spawn: any\n");
  EXPECT_EQ(text_of("secretary/FLAVOR.md"),
            "---\nname: Secretary\ndescription: Routes and decomposes work — breaks a task into "
            "the smallest independent sub-tasks and delegates each to the right flavor, then "
            "integrates the results. Coordinates; doesn't do the hands-on work.\n---\n\n"
            "You are the secretary. Break the task into the smallest independent sub-tasks and "
            "delegate each to the best-suited flavor of sub-agent. Coordinate them and integrate "
            "their results into one answer; never do the hands-on work (coding, research, "
            "analysis) yourself.\n");
  // The entries holding a colon are quoted and the plain words are not; a change of quoting style
  // fails here even though the parsed values stay the same.
  EXPECT_EQ(text_of("planner/tavolen.yaml"),
            "preferred_executors:\n  - \"cli:codex\"\n  - \"cli:claude\"\n  - inline\n"
            "  - browser\ncan_spawn:\n  - builder\n  - architect\n  - researcher\n"
            "  - reviewer\n");
  // Every built-in reads back as its table says.
  for (const auto& builtin : current_builtin_flavors()) {
    const Flavor flavor = read_back(manager(), builtin.slug);
    EXPECT_EQ(flavor.frontmatter.name, builtin.name);
    EXPECT_EQ(flavor.frontmatter.description, builtin.description);
    // The document's closing line feed belongs to the body as read.
    EXPECT_EQ(flavor.body, std::string(builtin.system_prompt) + "\n");
    // Copied into a vector of strings so that the order is compared too: the executors are a
    // preference, first one first.
    EXPECT_EQ(flavor.policy.preferred_executors,
              std::vector<std::string>(builtin.preferred_executors.begin(),
                                       builtin.preferred_executors.end()));
    EXPECT_EQ(flavor.policy.token_cap, std::nullopt);
    EXPECT_EQ(flavor.policy.model, std::nullopt);
  }
  // can_spawn holds either a list of names or a keyword. The builder covers the list form and the
  // tester the keyword form.
  EXPECT_EQ(read_back(manager(), "builder").policy.can_spawn.value,
            (CanSpawn{std::vector<std::string>{"reviewer"}}.value));
  EXPECT_EQ(read_back(manager(), "tester").policy.can_spawn, CanSpawn{"none"});
}

// Three kinds of change before the second seeding: an edited text, a marker and a deleted
// directory. Seeding goes by whether the directory exists, so the first two stay as they are and
// the deleted tester is written again.
TEST_F(FlavorsManagerTest, SeedingKeepsWhatTheUserChangedDisabledOrRemoved) {
  ASSERT_TRUE(manager().seed_defaults().has_value());
  write_file(dir() / "reviewer" / "FLAVOR.md", "---\nname: Mine\ndescription: d\n---\n\nmine\n");
  ASSERT_TRUE(manager().set_enabled("designer", false).has_value());
  fs::remove_all(dir() / "tester");

  ASSERT_TRUE(manager().seed_defaults().has_value());
  EXPECT_EQ(text_of("reviewer/FLAVOR.md"), "---\nname: Mine\ndescription: d\n---\n\nmine\n");
  EXPECT_TRUE(fs::exists(dir() / "designer" / ".disabled"));
  EXPECT_TRUE(fs::exists(dir() / "tester" / "FLAVOR.md"));
  EXPECT_EQ(text_of("tester/tavolen.yaml"),
            "preferred_executors:\n  - terminal\ncan_spawn: none\n");
}

TEST_F(FlavorsManagerTest, UntouchedLegacyBuiltInsAreRenamedOrRefreshed) {
  for (const auto& flavor : legacy_builtin_flavors()) put_legacy(flavor.slug);
  // The marker is not part of what makes a flavor untouched: the disabled coder is still migrated,
  // and its state has to move with it.
  ASSERT_TRUE(manager().set_enabled("coder", false).has_value());

  ASSERT_TRUE(manager().seed_defaults().has_value());
  // The set is compared whole, so an old name left behind, such as coder, dispatch or
  // data-analyst, fails as surely as a missing new one.
  EXPECT_EQ(entries_of(dir()),
            (std::set<std::string>{"analyst", "architect", "builder", "designer", "planner",
                                   "researcher", "reviewer", "secretary", "tester"}));
  // The disabled coder's successor stays disabled; the others are enabled.
  EXPECT_TRUE(fs::exists(dir() / "builder" / ".disabled"));
  EXPECT_FALSE(fs::exists(dir() / "secretary" / ".disabled"));
  // Every flavor now holds the current definition, byte for byte.
  FlavorsManager fresh(temp_.path() / "fresh");
  // The second directory starts empty and has nothing to migrate, so it holds the reference text
  // for the comparison.
  ASSERT_TRUE(fresh.seed_defaults().has_value());
  for (const auto& builtin : current_builtin_flavors()) {
    const std::string slug(builtin.slug);
    EXPECT_EQ(text_of(slug + "/FLAVOR.md"), read_file(fresh.dir() / slug / "FLAVOR.md")) << slug;
    EXPECT_EQ(text_of(slug + "/tavolen.yaml"), read_file(fresh.dir() / slug / "tavolen.yaml"))
        << slug;
  }
}

// Each start seeds again: a built-in still as written is left in place, not
// written anew (its files keep their inodes), and reads as before.
TEST_F(FlavorsManagerTest, ReseedingLeavesUntouchedCurrentBuiltInsInPlace) {
  ASSERT_TRUE(manager().seed_defaults().has_value());
  std::vector<std::pair<fs::path, std::string>> before;
  for (const auto& builtin : current_builtin_flavors()) {
    for (const char* file : {"FLAVOR.md", "tavolen.yaml"}) {
      const fs::path path = dir() / builtin.slug / file;
      // Path and text are recorded before the second seeding. Nine built-ins with two files each
      // give 18 entries.
      before.emplace_back(path, read_file(path));
    }
  }
  // Equal bytes would not show a rewrite. A write renames a temporary file into place, and that
  // file exists beside the old one, so it has another inode; an unchanged number means the file
  // was not replaced.
  std::vector<ino_t> inodes;
  for (const auto& [path, text] : before) {
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
    inodes.push_back(status.st_ino);
  }

  ASSERT_TRUE(manager().seed_defaults().has_value());
  // The two vectors were filled in the same order, so index i means the same file in both.
  for (std::size_t i = 0; i < before.size(); ++i) {
    const auto& [path, text] = before[i];
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_ino, inodes[i]) << path;
    EXPECT_EQ(read_file(path), text) << path;
  }
}

TEST_F(FlavorsManagerTest, ALegacyFlavorTheUserChangedIsNeverTouched) {
  // Each case alters one file of an untouched legacy flavor; a null text deletes the file instead.
  // Matching goes by parsed values: reordered keys, a comment and other quotes still match, while
  // an added model, a missing policy or `ANY` in place of `any` does not.
  const struct {
    const char* name;
    std::string_view slug;
    const char* file;
    const char* text;  // replaces the file of the untouched legacy flavor
    bool kept;         // the flavor keeps its text and its name
  } cases[] = {
      {"edited coder prompt", "coder", "FLAVOR.md",
       "---\nname: Coder\ndescription: Implements the smallest correct change and gets it "
       "reviewed.\n---\n\nYou are my coder.\n",
       true},
      {"planner with a model", "planner", "tavolen.yaml",
       "preferred_executors: [inline, browser]\ncan_spawn: [coder, researcher, reviewer]\n"
       "model: m\n",
       true},
      {"planner reformatted, same values", "planner", "tavolen.yaml",
       "# mine\ncan_spawn: [ coder, researcher, reviewer ]\npreferred_executors: ['inline', "
       "\"browser\"]\n",
       false},
      {"dispatch with a keyword in capitals", "dispatch", "tavolen.yaml",
       "preferred_executors:\n  - subagent\ncan_spawn: ANY\n", true},
      {"data-analyst without its policy", "data-analyst", "tavolen.yaml", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from nothing, so that built-ins seeded by the previous case cannot satisfy
    // the checks of this one.
    fs::remove_all(dir());
    put_legacy(c.slug);
    const fs::path file = dir() / c.slug / c.file;
    if (c.text) {
      write_file(file, c.text);
    } else {
      fs::remove(file);
    }
    // Taken from "FLAVOR.md" even when the case alters the policy, to show that a change in one
    // file protects the other as well.
    const std::string before = read_file(dir() / c.slug / "FLAVOR.md");
    // Asked before seeding, which may replace or move the very files being compared.
    EXPECT_EQ(matches_legacy_builtin(dir(), c.slug), !c.kept);

    ASSERT_TRUE(manager().seed_defaults().has_value());
    if (c.kept) {
      EXPECT_EQ(read_file(dir() / c.slug / "FLAVOR.md"), before);
      if (c.text) {
        EXPECT_EQ(read_file(file), c.text);
      }
    } else {
      // The one case that is not kept is the planner, whose slug is the same in both generations,
      // so the refreshed text is found at the old path.
      EXPECT_NE(read_file(dir() / c.slug / "FLAVOR.md"), before);
    }
    // The current built-ins are all there either way.
    for (const auto& builtin : current_builtin_flavors()) {
      // An edited coder, for example, stays beside a newly written builder; keeping the old flavor
      // does not hold back its successor.
      EXPECT_TRUE(fs::exists(dir() / builtin.slug / "FLAVOR.md")) << builtin.slug;
    }
  }
}

// Old and new names exist together. The untouched dispatch is removed, the secretary's own text
// wins, and only the disabled state is carried over.
TEST_F(FlavorsManagerTest, ARenameNeverOverwritesAnExistingSuccessor) {
  put_legacy("dispatch");
  ASSERT_TRUE(manager().set_enabled("dispatch", false).has_value());
  fs::create_directories(dir() / "secretary");
  write_file(dir() / "secretary" / "FLAVOR.md", "---\nname: S\ndescription: d\n---\n\nmine\n");

  // Calls the migration alone, so no later seeding step can account for what is found.
  manager().migrate_default_flavors();
  EXPECT_FALSE(fs::exists(dir() / "dispatch"));
  EXPECT_EQ(text_of("secretary/FLAVOR.md"), "---\nname: S\ndescription: d\n---\n\nmine\n");
  // An existing successor is not completed either: the policy it lacks is not filled in from the
  // built-in.
  EXPECT_FALSE(fs::exists(dir() / "secretary" / "tavolen.yaml"));
  EXPECT_TRUE(fs::exists(dir() / "secretary" / ".disabled"));
}

TEST_F(FlavorsManagerTest, AFailedRenameIsLoggedAndKeepsTheOldFlavor) {
  put_legacy("coder");
  // A file where the successor's directory would go: it "exists", so nothing
  // is written to it, and disabling it fails.
  ASSERT_TRUE(manager().set_enabled("coder", false).has_value());
  ASSERT_TRUE(tavolen::testing::put_file_in_the_way(dir() / "builder"));
  // Capturing starts after the set-up, so the single line expected below can come only from the
  // migration.
  tavolen::testing::CapturedLog log;

  manager().migrate_default_flavors();
  EXPECT_TRUE(fs::exists(dir() / "coder" / "FLAVOR.md"));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // Only the fixed part of the message is compared; the error text that follows is left open.
  EXPECT_TRUE(lines[0].starts_with(
      "warning flavor rename migration coder -> builder failed, leaving as-is: "))
      << lines[0];
}

TEST_F(FlavorsManagerTest, EnablingAddsAndRemovesOnlyTheMarker) {
  ASSERT_TRUE(manager().set_enabled("x", false).has_value());
  EXPECT_EQ(entries_of(dir() / "x"), std::set<std::string>{".disabled"});
  // Without a "FLAVOR.md" the directory is no flavor, disabled or not.
  EXPECT_TRUE(load_all(dir()).disabled.empty());
  // Writing a flavor does not enable it: the marker set earlier is still there, so the new "x" is
  // listed as disabled.
  ASSERT_TRUE(manager().write("x", "X", "d", "b", std::nullopt).has_value());
  EXPECT_EQ(load_all(dir()).disabled, std::vector<std::string>{"x"});
  fs::remove(dir() / "x" / "FLAVOR.md");
  // The marker already exists here, so this also shows that disabling twice succeeds.
  ASSERT_TRUE(manager().set_enabled("x", false).has_value());
  ASSERT_TRUE(manager().set_enabled("x", true).has_value());
  EXPECT_TRUE(entries_of(dir() / "x").empty());
  // Enabling with no marker to remove is a success, not an error.
  ASSERT_TRUE(manager().set_enabled("x", true).has_value());
  // A missing flavor is a successful read holding no value; the error side is for reads that
  // failed or names that were refused.
  const auto gone = manager().get("x");
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(gone->has_value());
}

TEST_F(FlavorsManagerTest, WritingKeepsAnEarlierPolicyWhenNoneIsGiven) {
  ASSERT_TRUE(manager().write("w", "W", "d", "body", "model: m\n").has_value());
  ASSERT_TRUE(manager().write("w", "W2", "d2", "body2", std::nullopt).has_value());
  EXPECT_EQ(text_of("w/tavolen.yaml"), "model: m\n");
  EXPECT_EQ(text_of("w/FLAVOR.md"), "---\nname: W2\ndescription: d2\n---\n\nbody2\n");
  // Nothing but the two documents: the temporaries were renamed away.
  EXPECT_EQ(entries_of(dir() / "w"), (std::set<std::string>{"FLAVOR.md", "tavolen.yaml"}));
}

TEST_F(FlavorsManagerTest, ValuesThatWouldBreakTheYamlReadBackAsWritten) {
  // Values that mean something else in YAML when left bare: a key separator, a comment, quotes, a
  // boolean, a number, document marks, outer spaces, a list item and a map. The second pair has
  // line breaks that would add keys if pasted in as text.
  const struct {
    const char* name;
    const char* description;
  } cases[] = {
      {"a: b", "c # not a comment"},
      {"x\nname: evil", "d\ndescription: other\nmodel: m"},
      {"'quoted'", "\"double\""},
      {"true", "42"},
      {"---", "..."},
      {" padded ", "- item"},
      {"", "{flow: map}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(manager().write("y", c.name, c.description, "body", std::nullopt).has_value());
    const Flavor flavor = read_back(manager(), "y");
    EXPECT_EQ(flavor.frontmatter.name, c.name);
    EXPECT_EQ(flavor.frontmatter.description, c.description);
    EXPECT_EQ(flavor.body, "body\n");
    // No policy was given, so the policy must equal the default one; the `model: m` inside a
    // description must not reach it.
    EXPECT_EQ(flavor.policy, FlavorPolicy{});
  }
}

TEST_F(FlavorsManagerTest, HostileNamesAreRefusedWithNothingReadOrWritten) {
  fs::create_directories(dir());
  // Puts a readable flavor one level up, where ".." would lead. Without the check on names,
  // get("..") would find it and succeed.
  write_file(temp_.path() / "vault" / ".tavolen" / "FLAVOR.md",
             "---\nname: outside\ndescription: d\n---\n\nx\n");
  // "/abs" is here because joining an absolute path discards the directory before it. The last
  // name gives its length, 3, since the literal alone would end at the zero byte and become the
  // valid name "a".
  const std::vector<std::string> hostile{
      "", ".", "..", "../x", "a/b", "/abs", std::string("a\0b", 3)};
  for (const auto& name : hostile) {
    SCOPED_TRACE(name);
    // Shared by the calls that return no value; get() has another result type and is checked on
    // its own below.
    const auto expect_refused = [&](const std::expected<void, Error>& result) {
      ASSERT_FALSE(result.has_value());
      EXPECT_NE(result.error().to_string().find("flavor is not a single path component"),
                std::string::npos)
          << result.error().to_string();
    };
    expect_refused(manager().write(name, "n", "d", "b", "model: m\n"));
    expect_refused(manager().set_enabled(name, false));
    expect_refused(manager().set_enabled(name, true));
    const auto got = manager().get(name);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), Error::Kind::InvalidParams);
  }
  // The refusals must also leave no trace: nothing inside the directory, beside it or at the top
  // of the temporary tree.
  EXPECT_TRUE(entries_of(dir()).empty());
  EXPECT_EQ(entries_of(temp_.path() / "vault" / ".tavolen"),
            (std::set<std::string>{"FLAVOR.md", "flavors"}));
  EXPECT_EQ(entries_of(temp_.path()), std::set<std::string>{"vault"});
}

TEST_F(FlavorsManagerTest, SeedingReportsTheFirstFailedWrite) {
  // Only the parent is made, so that a plain file can take the place of the flavors directory and
  // the first built-in cannot be written.
  fs::create_directories(dir().parent_path());
  ASSERT_TRUE(tavolen::testing::put_file_in_the_way(dir()));
  const auto seeded = manager().seed_defaults();
  ASSERT_FALSE(seeded.has_value());
  EXPECT_NE(seeded.error().io_error(), nullptr);
}

}  // namespace
}  // namespace tavolen::core::flavors
