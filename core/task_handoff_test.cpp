/*
 * Exercises prepare_task_handoff and the PendingTaskHandoff it returns against real files in a
 * temporary folder. The tests prepare a handoff with a fixed creation time, so timestamps compare
 * literally, then read the Markdown file back and compare its name, frontmatter, body and the
 * arguments meant for the spawn. Others go on to link an agent or roll back, and check what is
 * left on disk. The failure tests make the folder impossible to create or to write and compare the
 * start of the error.
 */
#include "core/task_handoff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <string>

#include "base/file.h"
#include "core/markdown.h"
#include "testing/temp_dir.h"

namespace tavolen::core::task_handoff {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// 2026-03-04T05:06:07Z
constexpr std::int64_t kCreatedMs = 1772600767000;

// A file that cannot be read is recorded as a failure and yields an empty string, so the calling
// test goes on with its other checks.
std::string read_task_file(const fs::path& path) {
  auto text = base::read_file(path);
  EXPECT_TRUE(text) << path;
  return text ? *text : std::string();
}

// Parses only the part between the fences. Without frontmatter the failure is recorded and an
// empty document is parsed.
YAML::Node frontmatter_of(const fs::path& path) {
  const auto split = markdown::split_frontmatter(read_task_file(path));
  EXPECT_TRUE(split.frontmatter);
  return YAML::Load(split.frontmatter.value_or(""));
}

class TaskHandoffTest : public ::testing::Test {
 protected:
  fs::path root() const { return scratch_.path() / "my-cool_app"; }
  fs::path tasks() const { return root() / kTodoFolder; }

  // The scope folder differs from the root, so a test can tell which of the two ended up in the
  // spawn arguments.
  PendingTaskHandoff prepare(const json& args) {
    auto prepared = prepare_task_handoff(root(), scratch_.path() / "scope", args, kCreatedMs);
    EXPECT_TRUE(prepared) << prepared.error();
    return std::move(prepared).value();
  }

  // GoogleTest builds a new fixture for each test, so a file name taken in one test does not push
  // another test to a "-2" name.
  tavolen::testing::TempDir scratch_;
};

TEST(TaskSlug, KeepsAsciiLettersAndDigits) {
  // Each run of other characters becomes one hyphen, with none kept at the ends. In "Café 2 go"
  // the é and the space after it form one such run, which gives "caf-2-go". A title with nothing
  // left becomes "new-task".
  const std::pair<const char*, const char*> cases[] = {
      {"Fix: Login – Safari!!", "fix-login-safari"},
      {"!!!", "new-task"},
      {"", "new-task"},
      {"  Café 2 go  ", "caf-2-go"},
      {"--Q3__plan--", "q3-plan"},
  };
  for (const auto& [title, slug] : cases) EXPECT_EQ(task_slug(title), slug) << title;
}

TEST_F(TaskHandoffTest, WritesTheTaskFileAndPointsTheSpawnAtIt) {
  // Of the five goals only two survive: blank strings and the number are dropped, and " List 3
  // fixes " is trimmed. The task and the review text are trimmed as well.
  auto handoff = prepare({{"task", "  Find the launch notes  "},
                          {"task_title", "Fix: Login – Safari!!"},
                          {"goals", {"Read the notes", "  ", "", 4, " List 3 fixes "}},
                          {"review_artifact", " fix list "},
                          {"scope", "everything"},
                          {"label", "ignored"}});
  EXPECT_EQ(handoff.path(), tasks() / "fix-login-safari.md");
  EXPECT_EQ(handoff.workstream(), "my-cool_app");
  EXPECT_EQ(handoff.project_name(), "My Cool App");
  EXPECT_EQ(handoff.created(), "2026-03-04T05:06:07Z");
  const std::string text = read_task_file(handoff.path());
  const std::string frontmatter =
      "---\ntype: project_task\nagent_managed: true\ntitle: \"Fix: Login – Safari!!\"\n"
      "workstream: my-cool_app\nstatus: in_progress\nassignee: tavolen\n";
  // The title holds a colon followed by a space, which YAML does not accept in a plain scalar, so
  // the quotes are part of what is checked.
  EXPECT_EQ(text.substr(0, frontmatter.size()), frontmatter);
  // The match runs from the last frontmatter key through the closing fence and the body, so a key
  // added after tavolen_phase breaks it.
  EXPECT_NE(text.find("tavolen_phase: planning\n---\n\n## Goals\n\n- [ ] Read the notes\n- [ ] "
                      "List 3 fixes\n\n## What you review\n\nfix list\n\n## Timeline\n\n### "
                      "2026-03-04T05:06:07Z\n\n- agent: You\n- agent_flavor: user\n- action: "
                      "Handed this task off to Tavolen\n"),
            std::string::npos)
      << text;
  // The agent is not known yet at this point; link_agent adds the key later.
  EXPECT_EQ(text.find("tavolen_agent_id"), std::string::npos);
  EXPECT_TRUE(frontmatter_of(handoff.path())["agent_managed"].as<bool>());

  const json& args = handoff.spawn_args();
  // The caller's "everything" is replaced, while a key such as label passes through untouched.
  EXPECT_EQ(args["scope"], "active_root_only");
  EXPECT_EQ(args["_tavolen_scope_root"], (scratch_.path() / "scope").string());
  EXPECT_EQ(args["_tavolen_todo_path"], handoff.path().string());
  EXPECT_EQ(args["label"], "ignored");
  const std::string task = args["task"];
  EXPECT_TRUE(
      task.starts_with("Plan and execute the task \"Fix: Login – Safari!!\".\n\nOriginal "
                       "request:\nFind the launch notes\n\nWork from the shared project "
                       "task file at " +
                       handoff.path().string() + ". Read that file"))
      << task;
  EXPECT_TRUE(task.ends_with("only when user action is genuinely required.")) << task;

  // The same title again takes the next free name; the first file is kept.
  auto second = prepare({{"task_title", "Fix: Login – Safari!!"}});
  EXPECT_EQ(second.path(), tasks() / "fix-login-safari-2.md");
  EXPECT_EQ(read_task_file(handoff.path()), text);
}

TEST_F(TaskHandoffTest, TitlesFallBackInOrder) {
  // The rows share one folder, so their order matters: the last three all fall to "new-task" and
  // take the next free number. A blank task_title still counts as given, so the label beside it is
  // not used. A task that is not a string and goals that are not a list are treated as absent.
  const std::pair<json, std::string> cases[] = {
      {json{{"label", "Weekly sync"}, {"task", "x"}}, "weekly-sync.md"},
      {json{{"task", "Draft the memo"}}, "draft-the-memo.md"},
      {json{{"task_title", "  "}, {"label", "skipped"}}, "new-task.md"},
      {json{{"task_title", "?!"}}, "new-task-2.md"},
      {json{{"task", 5}, {"goals", "not a list"}}, "new-task-3.md"},
  };
  for (const auto& [args, name] : cases) {
    auto handoff = prepare(args);
    EXPECT_EQ(handoff.path().filename(), name) << args;
    // Both headings stay even when there is nothing to put under them.
    EXPECT_NE(read_task_file(handoff.path()).find("## Goals\n\n\n\n## What you review\n\n\n\n"),
              std::string::npos);
  }
}

TEST_F(TaskHandoffTest, ATitleWithYamlSyntaxReadsBackAsWritten) {
  // If the line break were written raw, "type: other" would stand as a key of its own and compete
  // with the real type.
  const std::string title = "Plan: Q3 # launch\n\"quoted\" 'too'\ntype: other";
  auto handoff = prepare({{"task_title", title}});
  const YAML::Node frontmatter = frontmatter_of(handoff.path());
  EXPECT_EQ(frontmatter["title"].as<std::string>(), title);
  EXPECT_EQ(frontmatter["type"].as<std::string>(), "project_task");
  EXPECT_EQ(frontmatter.size(), 10U);
}

TEST_F(TaskHandoffTest, ArgumentsThatAreNotAnObjectAreReturnedUnchanged) {
  // An array has no keys to read a title from or to add paths to, yet the task file is still
  // written under the default name.
  auto handoff = prepare(json::array({"spawn"}));
  EXPECT_EQ(handoff.spawn_args(), json::array({"spawn"}));
  EXPECT_EQ(handoff.path().filename(), "new-task.md");
  EXPECT_TRUE(fs::exists(handoff.path()));
}

TEST_F(TaskHandoffTest, ARootWithoutALastComponentHasNoWorkstream) {
  PendingTaskHandoff::Fields fields;
  fields.workstream = "";
  const PendingTaskHandoff none(fields, {});
  EXPECT_EQ(none.project_name(), "");
  // The file system root itself cannot be written in a test; a root whose
  // path ends in a separator still names its directory.
  auto prepared = prepare_task_handoff(root().string() + "/", root(), json::object(), kCreatedMs);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->workstream(), "my-cool_app");
  // The last component ".." names no directory, so the workstream stays empty and preparing still
  // succeeds.
  auto dotted = prepare_task_handoff(root() / "..", root(), json::object(), kCreatedMs);
  ASSERT_TRUE(dotted) << dotted.error();
  EXPECT_EQ(dotted->workstream(), "");
  EXPECT_EQ(dotted->project_name(), "");
}

TEST_F(TaskHandoffTest, LinkingRewritesTheWholeFileWithTheAgent) {
  auto handoff = prepare({{"task_title", "Ship it"}, {"goals", {"Ship"}}});
  const std::string before = read_task_file(handoff.path());
  // An empty result means that there is no warning.
  EXPECT_EQ(handoff.link_agent(protocol::AgentId("agent:ship-0123abcd")), std::nullopt);
  const std::string after = read_task_file(handoff.path());
  const YAML::Node frontmatter = frontmatter_of(handoff.path());
  EXPECT_EQ(frontmatter["tavolen_agent_id"].as<std::string>(), "agent:ship-0123abcd");
  EXPECT_EQ(frontmatter["created"].as<std::string>(), "2026-03-04T05:06:07Z");
  EXPECT_EQ(frontmatter["updated"].as<std::string>(), "2026-03-04T05:06:07Z");
  // The opening fence has no line break before it, so this search finds the closing one.
  // Everything from there on must be the same before and after linking.
  EXPECT_EQ(after.substr(after.find("\n---\n")), before.substr(before.find("\n---\n")));
  // No temporary is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(tasks()), fs::directory_iterator()), 1);

  // A link into a folder that is gone is a warning.
  fs::remove_all(tasks());
  const auto warning = handoff.link_agent(protocol::AgentId("agent:x"));
  // FAIL returns from the test, so the empty optional is not dereferenced below.
  if (!warning) FAIL() << "a link into a folder that is gone warns";
  EXPECT_TRUE(
      warning->starts_with("Tavolen started, but the Todo task could not be linked to it: "))
      << *warning;
}

TEST_F(TaskHandoffTest, RollbackRemovesOnlyTheFileItWrote) {
  auto handoff = prepare({{"task_title", "Undo me"}});
  auto linked = prepare({{"task_title", "Linked"}});
  // Linking rewrites the file, and the rollback below must still recognise it as its own.
  ASSERT_EQ(linked.link_agent(protocol::AgentId("agent:a")), std::nullopt);
  handoff.rollback();
  linked.rollback();
  EXPECT_FALSE(fs::exists(handoff.path()));
  EXPECT_FALSE(fs::exists(linked.path()));

  // A file that took the name since is someone else's.
  auto replaced = prepare({{"task_title", "Taken over"}});
  // The path stays the same while the file behind it changes, so a rollback that went by the path
  // alone would delete the notes.
  fs::remove(replaced.path());
  ASSERT_TRUE(base::create_file_if_absent(replaced.path(), "the user's own notes"));
  replaced.rollback();
  EXPECT_EQ(read_task_file(replaced.path()), "the user's own notes");
  replaced.rollback();  // twice is harmless
}

TEST_F(TaskHandoffTest, AFolderThatCannotBeMadeIsNamed) {
  // The todo root is a file: the Todo folder cannot be made.
  fs::create_directories(scratch_.path());
  // A regular file in the way stops even the superuser, so this test needs no skip, unlike the one
  // on permissions below.
  ASSERT_TRUE(base::create_file_if_absent(root(), "not a folder"));
  auto blocked = prepare_task_handoff(root(), root(), json::object(), kCreatedMs);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Could not create this project's Todo folder: "))
      << blocked.error();
}

TEST_F(TaskHandoffTest, AFolderThatRefusesTheFileLeavesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const fs::path other = scratch_.path() / "locked";
  fs::create_directories(other / kTodoFolder);
  // Without the write bit the folder can be found and listed, but no file can be created in it.
  fs::permissions(other / kTodoFolder, fs::perms::owner_read | fs::perms::owner_exec);
  auto refused = prepare_task_handoff(other, other, json::object(), kCreatedMs);
  // The permissions come back before the assertions, because a failing ASSERT returns at once and
  // would leave the folder locked.
  fs::permissions(other / kTodoFolder, fs::perms::owner_all);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Could not add the task to this project's Todo: "))
      << refused.error();
  EXPECT_TRUE(fs::is_empty(other / kTodoFolder));
}

TEST(Rfc3339Seconds, FormatsUtcAndFallsBackToNow) {
  EXPECT_EQ(rfc3339_seconds(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339_seconds(kCreatedMs + 999), "2026-03-04T05:06:07Z");
  // Rounding goes down, not towards zero: one millisecond before the epoch belongs to the second
  // before it.
  EXPECT_EQ(rfc3339_seconds(-1), "1969-12-31T23:59:59Z");
  // This value lies far beyond four-digit years, so the current time is used. Its length is that
  // of "1970-01-01T00:00:00Z", 20 characters.
  const std::string now = rfc3339_seconds(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(now.size(), 20U);
  EXPECT_TRUE(now.starts_with("20")) << now;
}

}  // namespace
}  // namespace tavolen::core::task_handoff
