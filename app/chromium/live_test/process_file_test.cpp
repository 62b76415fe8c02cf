// Reading the /proc files of processes that end while they are looked at.

#include "app/chromium/live_test/process_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tavolen::app::chromium::live_test {
namespace {

// A child that waits to be killed.
pid_t waiting_child() {
  const pid_t child = ::fork();
  if (child == 0) {
    for (;;) ::pause();
  }
  return child;
}

void end(pid_t child) {
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
}

TEST(ProcessFileTest, AProcessThatEndedReadsAsAbsentWhereverItsReadStood) {
  const auto self = read_process_file("/proc/self/stat");
  ASSERT_TRUE(self.has_value());
  EXPECT_NE(self->find(") "), std::string::npos) << *self;

  for (const char* file : {"stat", "cmdline"}) {
    SCOPED_TRACE(file);
    const pid_t child = waiting_child();
    ASSERT_GT(child, 0);
    const std::string path = "/proc/" + std::to_string(child) + "/" + file;
    // Opened while the process lived, read after it was reaped.
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    end(child);
    EXPECT_EQ(read_to_end(opened), std::nullopt);
    ::close(opened);
    // Listed while it lived, opened after.
    EXPECT_EQ(read_process_file(path), std::nullopt);
  }
}

}  // namespace
}  // namespace tavolen::app::chromium::live_test
