/*
 * Checks saved window states through real files: what is written reads back equal, damaged input
 * costs only the entries it affects, and a failed write returns false.
 */
#include "app/shell/window_state.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::app {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(WindowStateTest, StatesRoundTripByLabel) {
  TempDir temp;
  // "dir" does not exist yet, so the write has to create it.
  const auto file = temp.path() / "dir" / kWindowStateFileName;
  // The second window has a negative position and the opposite of each default flag, so a field
  // lost on the way would show.
  const std::map<std::string, WindowState> states{
      {"main", {10, 20, 1280, 832, false, false, true}},
      {"other", {-5, 0, 720, 480, true, true, false}},
  };
  ASSERT_TRUE(write_window_states(file, states));
  EXPECT_EQ(read_window_states(file), states);
}

TEST(WindowStateTest, UnreadableFilesAndEntriesGiveNothing) {
  TempDir temp;
  const auto file = temp.path() / kWindowStateFileName;
  EXPECT_TRUE(read_window_states(file).empty());
  write_file(file, "not json");
  EXPECT_TRUE(read_window_states(file).empty());
  // "main" fails on its zero width and "half" on its missing keys; neither may take "good" down
  // with it.
  write_file(file,
             R"({"main": {"x": 1, "y": 2, "width": 0, "height": 5, "maximized": false,
                 "fullscreen": false, "decorations": true},
                 "half": {"x": 1},
                 "good": {"x": 1, "y": 2, "width": 3, "height": 4, "maximized": true,
                          "fullscreen": false, "decorations": false}})");
  const auto states = read_window_states(file);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states.at("good"), (WindowState{1, 2, 3, 4, true, false, false}));
}

TEST(WindowStateTest, AFileThatCannotBeWrittenIsReported) {
  TempDir temp;
  write_file(temp.path() / "plain", "x");
  // The parent is a plain file, so neither the directory nor the temporary file can be created.
  EXPECT_FALSE(write_window_states(temp.path() / "plain" / kWindowStateFileName, {}));
}

}  // namespace
}  // namespace tavolen::app
