/*
 * Runs command_wait_status over good and malformed reports against one fixed launcher status.
 */
#include "sandboxing/command_wait_status.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace tavolen::sandboxing {
namespace {

TEST(CommandWaitStatus, TakesTheReapersReportElseTheLaunchersStatus) {
  // An exit code sits above the low eight bits of a wait status: (128 + 9) << 8 is 35072.
  const int launcher = (128 + SIGKILL) << 8;  // what the launcher makes of a SIGKILL
  // A raw 9 means killed by signal 9, while 768 is exit code 3.
  const std::vector<std::pair<std::string, int>> cases = {
      {"9\n", SIGKILL}, {"768\n", 3 << 8},   {"0", 0},           {"", launcher},
      {"\n", launcher}, {"9 9\n", launcher}, {"-1\n", launcher}, {"nine\n", launcher},
  };
  for (const auto& [report, status] : cases) {
    ProcessOutput output;
    output.wait_status = launcher;
    output.exit_report = report;
    EXPECT_EQ(command_wait_status(output), status) << report;
  }
}

}  // namespace
}  // namespace tavolen::sandboxing
