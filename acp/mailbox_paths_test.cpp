/*
 * Checks the path rules in the order a write meets them: the root from the environment, the
 * component rule, the creation of a task directory, and the artifact write that joins them.
 * Refused input is tested for its error text and also for leaving the file system alone, which the
 * tests see from the root directory not existing afterwards.
 */
#include "acp/mailbox_paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/fixed_env.h"
#include "testing/temp_dir.h"

namespace tavolen::acp {
namespace {

TEST(MailboxRoot, ComesFromTheBaseVariableElseHome) {
  struct Case {
    std::map<std::string, std::string> env;
    std::filesystem::path root;
  };
  // An empty base variable still wins over HOME, which gives the relative root "acp". The last
  // case has neither variable.
  const Case cases[] = {
      {{{"TAVOLEN_AGENT_BASE_DIR", "/srv/agents"}, {"HOME", "/home/u"}}, "/srv/agents/acp"},
      {{{"TAVOLEN_AGENT_BASE_DIR", ""}, {"HOME", "/home/u"}}, "acp"},
      {{{"HOME", "/home/u"}}, "/home/u/.tavolen-agent/acp"},
      {{}, ".tavolen-agent/acp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(default_root(testing::fixed_env(c.env)), c.root) << c.root;
  }
}

TEST(MailboxComponents, AreSinglePrintableAsciiComponents) {
  struct Case {
    std::string value;
    bool valid;
  };
  // The NUL case passes its length of 5, since a string built from the literal alone would stop at
  // the NUL and hold the valid "nul".
  const Case cases[] = {
      {"thread-1", true}, {"a.b", true},          {"a b", true},
      {"", false},        {".hidden", false},     {"trailing.", false},
      {" lead", false},   {"trail ", false},      {"a/b", false},
      {"a\\b", false},    {"tab\there", false},   {std::string("nul\0x", 5), false},
      {"del\x7f", false}, {"caf\xc3\xa9", false}, {"..", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_component("task", c.value).has_value(), c.valid) << c.value;
  }
  EXPECT_EQ(validate_component("task", "a/b").error().to_string(), "invalid task: \"a/b\"");
  EXPECT_EQ(validate_component("artifact name", "x\n").error().to_string(),
            "invalid artifact name: \"x\\n\"");
}

TEST(MailboxTaskDir, CreatesTheDirectoryOnceAndRefusesBadIdsWithoutCreating) {
  const testing::TempDir temp;
  const auto root = temp.path() / "acp";
  const auto made = task_dir(root, "t1");
  ASSERT_TRUE(made.has_value()) << made.error().to_string();
  EXPECT_EQ(*made, root / "tasks" / "t1");
  EXPECT_TRUE(std::filesystem::is_directory(*made));
  // The second call finds the directory in place and must give the same path, not an error.
  const auto again = task_dir(root, "t1");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *made);

  // A separate root that nothing has created yet, so its absence afterwards shows that the id was
  // checked before any mkdir.
  const auto other_root = temp.path() / "other";
  EXPECT_FALSE(task_dir(other_root, "../x").has_value());
  EXPECT_FALSE(std::filesystem::exists(other_root));
}

TEST(MailboxArtifacts, CheckTheNameBeforeTheTaskAndWriteTheFile) {
  const testing::TempDir temp;
  const auto root = temp.path() / "acp";
  // Both the id and the name are bad here, so the error text tells which of them was checked
  // first.
  const auto refused = write_task_artifact(root, "bad/id", "bad/name", "x", false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "invalid artifact name: \"bad/name\"");
  EXPECT_FALSE(std::filesystem::exists(root));
  const auto bad_task = write_task_artifact(root, "bad/id", "result.md", "x", false);
  ASSERT_FALSE(bad_task.has_value());
  EXPECT_EQ(bad_task.error().to_string(), "invalid task: \"bad/id\"");
  // The name was good this time, yet the bad id must still stop the call before the root is made.
  EXPECT_FALSE(std::filesystem::exists(root));

  const auto written = write_task_artifact(root, "t", "result.md", "done", true);
  ASSERT_TRUE(written.has_value()) << written.error().to_string();
  EXPECT_EQ(*written, root / "tasks" / "t" / "result.md");
  std::ifstream in(*written);
  const std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "done");
}

}  // namespace
}  // namespace tavolen::acp
