/*
 * Starts a small shell script in place of the application and checks what it received. recorder()
 * writes the script, open_in_new_window() runs it, and wait_for_output() polls for the file in
 * which the script left its vault variable, argument count and working directory.
 */
#include "app/shell/new_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A stand-in for the executable that writes what it was started with.
fs::path recorder(const fs::path& dir) {
  // The script writes to "out.tmp" and then renames it, so the poller never reads a half-written
  // "out". "${TAVOLEN_VAULT-unset}", without a colon, prints "unset" only for a missing variable;
  // one set to "" would print nothing.
  const fs::path script = dir / "recorder.sh";
  write_file(script,
             "#!/bin/sh\nprintf '%s|%s|%s' \"${TAVOLEN_VAULT-unset}\" \"$#\" \"$PWD\" > \"" +
                 (dir / "out.tmp").native() + "\"\nmv \"" + (dir / "out.tmp").native() + "\" \"" +
                 (dir / "out").native() + "\"\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

std::string wait_for_output(const fs::path& dir) {
  // Gives up after ten seconds so that a child that never writes cannot hang the test.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(dir / "out") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  return read_file(dir / "out");
}

TEST(NewWindowTest, TheChildServesTheFolderGivenInTheEnvironment) {
  TempDir temp;
  ::setenv("TAVOLEN_VAULT", "/replaced", 1);
  // The parent's own value is "/replaced", so the expected output shows that the variable was
  // overridden and not merely added.
  ASSERT_TRUE(open_in_new_window("/other vault", recorder(temp.path())).has_value());
  ::unsetenv("TAVOLEN_VAULT");
  EXPECT_EQ(wait_for_output(temp.path()), "/other vault|0|" + fs::current_path().native());
}

TEST(NewWindowTest, AnEmptyFolderLeavesTheVariableUnset) {
  TempDir temp;
  ::setenv("TAVOLEN_VAULT", "/replaced", 1);
  ASSERT_TRUE(open_in_new_window("", recorder(temp.path())).has_value());
  ::unsetenv("TAVOLEN_VAULT");
  EXPECT_TRUE(wait_for_output(temp.path()).starts_with("unset|0|"));
}

TEST(NewWindowTest, AnExecutableThatCannotStartIsAnError) {
  TempDir temp;
  const auto started = open_in_new_window("/v", temp.path() / "missing");
  ASSERT_FALSE(started.has_value());
  // The system's error from the failed start has to come through unchanged, not as the general
  // io_error.
  EXPECT_EQ(started.error(), std::errc::no_such_file_or_directory);
}

TEST(NewWindowTest, TheRunningExecutableIsKnown) {
  const auto executable = current_executable();
  ASSERT_TRUE(executable.has_value());
  // This is the name of the test binary itself; it has to follow if the build target is renamed.
  EXPECT_EQ(executable->filename(), "tavolen_app_shell_test");
}

}  // namespace
}  // namespace tavolen::app
