// The default auto-lock rules and their one-time seed in the vault.

#include "core/browser/auto_lock_rules.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::browser {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary directory, in which neither "vault" nor "connectors" exists at
// first. A test that calls the seed with connectors() therefore also exercises the creation of
// missing ancestors.
class AutoLockSeedTest : public ::testing::Test {
 protected:
  fs::path connectors() const { return temp_.path() / "vault" / "connectors"; }
  fs::path rules_file() const { return connectors() / kAutoLockFileName; }

  tavolen::testing::TempDir temp_;
};

// Reads the items back as parsed scalars, so a comparison holds whether the writer quoted a text
// or left it plain.
std::vector<std::string> texts_of(const YAML::Node& sequence) {
  std::vector<std::string> texts;
  for (const auto& item : sequence) texts.push_back(item.as<std::string>());
  return texts;
}

TEST(AutoLockRulesTest, TheDefaultSelectorsGuardPasswordAndCardFields) {
  const auto rules = AutoLockRules::default_seed();
  EXPECT_EQ(rules.selectors, (std::vector<std::string>{
                                 "input[type=password]",
                                 R"(input[autocomplete~="password"])",
                                 R"(input[autocomplete~="cc-number"])",
                                 R"(input[autocomplete~="cc-csc"])",
                                 ".__PrivateStripeElement",
                                 R"(iframe[name^="__privateStripeFrame"])",
                                 "#checkout_form input",
                             }));
  // An ASSERT, since the index 3 below would read past the end of a shorter list.
  ASSERT_EQ(rules.domains.size(), 10u);
  // The one entry with a path is pinned by its position, so putting a domain before it breaks this
  // line as well as the count.
  EXPECT_EQ(rules.domains[3], "github.com/login");
  for (const auto& domain : rules.domains) {
    // Hosts, not addresses: no scheme, no blanks.
    EXPECT_EQ(domain.find("://"), std::string::npos) << domain;
    EXPECT_EQ(domain.find(' '), std::string::npos) << domain;
  }
}

TEST(AutoLockRulesTest, TextsThatLookLikeYamlSyntaxReadBackUnchanged) {
  // Written plain, these texts would change on reading: "#id input" is a comment, "a: b" a
  // mapping, "- x" a nested sequence, "[x]" a flow sequence, and "'q'" would lose its quotes. In
  // "host/path #1" the part from " #" on would be dropped as a comment.
  const AutoLockRules rules{{"#id input", "a: b", "- x", "[x]", "'q'"}, {"host/path #1", ""}};
  const auto text = rules.serialize();
  ASSERT_TRUE(text.has_value()) << text.error();
  const auto document = YAML::Load(*text);
  EXPECT_EQ(texts_of(document["selectors"]), rules.selectors);
  EXPECT_EQ(texts_of(document["domains"]), rules.domains);
}

TEST_F(AutoLockSeedTest, TheFirstSeedMakesTheFolderAndTheFileInOrder) {
  // An expected equals true only when it holds a value, so an error fails here too.
  ASSERT_EQ(seed_auto_lock_rules(connectors()), true);
  const auto document = YAML::LoadFile(rules_file().string());
  ASSERT_TRUE(document.IsMap());
  // The keys are collected by iterating, because a lookup by name would not show their order in
  // the file.
  std::vector<std::string> keys;
  for (const auto& member : document) keys.push_back(member.first.as<std::string>());
  EXPECT_EQ(keys, (std::vector<std::string>{"selectors", "domains"}));
  const auto seed = AutoLockRules::default_seed();
  EXPECT_EQ(texts_of(document["selectors"]), seed.selectors);
  EXPECT_EQ(texts_of(document["domains"]), seed.domains);
  // Block sequences, one text a line.
  EXPECT_TRUE(tavolen::testing::read_file(rules_file()).starts_with("selectors:\n  - "));
}

TEST_F(AutoLockSeedTest, AFileAlreadyThereIsNeverRewritten) {
  ASSERT_EQ(seed_auto_lock_rules(connectors()), true);
  const auto first = tavolen::testing::read_file(rules_file());
  EXPECT_EQ(seed_auto_lock_rules(connectors()), false);
  EXPECT_EQ(tavolen::testing::read_file(rules_file()), first);
  // Emptied by the user: still theirs.
  tavolen::testing::write_file(rules_file(), "");
  // The name alone decides; neither size nor content is looked at.
  EXPECT_EQ(seed_auto_lock_rules(connectors()), false);
  EXPECT_EQ(tavolen::testing::read_file(rules_file()), "");
}

TEST_F(AutoLockSeedTest, AFolderOrALinkOfThatNameCountsAsTheFile) {
  // This makes the rules file's own name a folder, with a child in it that would show if the
  // folder were replaced.
  fs::create_directories(rules_file() / "inside");
  EXPECT_EQ(seed_auto_lock_rules(connectors()), false);
  EXPECT_TRUE(fs::is_directory(rules_file() / "inside"));
  EXPECT_TRUE(fs::is_empty(rules_file() / "inside"));

  // A dangling link is not followed: its target is never created.
  const auto other = temp_.path() / "other";
  const auto target = temp_.path() / "elsewhere.yaml";
  fs::create_directories(other);
  fs::create_symlink(target, other / kAutoLockFileName);
  // The check looks at the link itself. One that followed it would find no target and take the
  // name for free.
  EXPECT_EQ(seed_auto_lock_rules(other), false);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(other / kAutoLockFileName));
}

TEST_F(AutoLockSeedTest, AFolderThatCannotBeMadeIsAnIoError) {
  // A plain file stands where an ancestor folder is needed, so create_directories fails and its
  // error code becomes the Io error.
  tavolen::testing::write_file(temp_.path() / "vault", "a file where the vault should be");
  const auto seeded = seed_auto_lock_rules(connectors());
  // error() may be read only when there is no value, hence the ASSERT.
  ASSERT_FALSE(seeded.has_value());
  EXPECT_EQ(seeded.error().kind(), Error::Kind::Io) << seeded.error().to_string();
}

}  // namespace
}  // namespace tavolen::core::browser
