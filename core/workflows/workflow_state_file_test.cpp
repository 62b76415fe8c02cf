/*
 * Exercises the reading and writing of "state.json" on a real file system, with a fresh temporary
 * folder for each test. The cases cover a missing file, a round trip, replacement of an existing
 * file and the kinds of error for unreadable and malformed input. File contents are compared with
 * to_pretty_json, so the layout itself is left to the WorkflowState tests.
 */
#include "core/workflows/workflow_state_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::workflows {
namespace {

namespace fs = std::filesystem;

TEST(WorkflowStateFileTest, MissingFileIsNoStateYet) {
  testing::TempDir dir;
  const auto state = read_workflow_state(dir.path() / "state.json");
  // Two layers are checked: the outer one says that the read succeeded, the inner one that there
  // was no state to read.
  ASSERT_TRUE(state.has_value());
  EXPECT_FALSE(state->has_value());
}

TEST(WorkflowStateFileTest, WritesTheTextAndReadsItBack) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "state.json";
  const WorkflowState state{1000, std::nullopt, true, false};
  ASSERT_TRUE(write_workflow_state(path, state).has_value());
  EXPECT_EQ(testing::read_file(path), state.to_pretty_json());
  const auto back = read_workflow_state(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, state);
  // Nothing but the state file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WorkflowStateFileTest, ReplacesTheFileInsteadOfWritingIntoIt) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "state.json";
  const WorkflowState first{1, 2, std::nullopt, true};
  ASSERT_TRUE(write_workflow_state(path, first).has_value());
  // A second name for the old file keeps the old bytes only when the new
  // text arrives as a new file renamed over the path.
  const fs::path old_name = dir.path() / "old.json";
  fs::create_hard_link(path, old_name);

  const WorkflowState second{3, std::nullopt, false, false};
  ASSERT_TRUE(write_workflow_state(path, second).has_value());
  EXPECT_EQ(testing::read_file(path), second.to_pretty_json());
  EXPECT_EQ(testing::read_file(old_name), first.to_pretty_json());
}

TEST(WorkflowStateFileTest, ReportsUnreadableAndMalformedFiles) {
  testing::TempDir dir;
  // A directory under the file's name exists, so it must not pass for a missing file; reading it
  // fails and gives the Io kind.
  fs::create_directory(dir.path() / "state.json");
  const auto unreadable = read_workflow_state(dir.path() / "state.json");
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().kind(), Error::Kind::Io);

  const fs::path malformed = dir.path() / "broken.json";
  // Well-formed JSON, but run_requested does not accept null, so the error has the Serde kind.
  testing::write_file(malformed, R"({"run_requested": null})");
  const auto broken = read_workflow_state(malformed);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), Error::Kind::Serde);
  // An ASSERT rather than an EXPECT, since the next line dereferences the pointer.
  ASSERT_NE(broken.error().syntax_error(), nullptr);
  EXPECT_EQ(broken.error().syntax_error()->description, "invalid type: null, expected a boolean");

  // The writer does not create the parent folder; WorkflowsManager makes it before it writes the
  // state.
  EXPECT_FALSE(write_workflow_state(dir.path() / "no-such-folder" / "state.json", {}).has_value());
}

}  // namespace
}  // namespace tavolen::core::workflows
