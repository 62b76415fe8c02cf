#include "app/window_test/drag_source_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "base/child_exit.h"
#include "base/spawn.h"

namespace tavolen::testing {

DragSourceProcess::DragSourceProcess(const std::filesystem::path& program, std::uint32_t rgb, int x,
                                     int y, const std::vector<std::filesystem::path>& files) {
  auto pipe = base::make_pipe();
  if (!pipe) return;
  char colour[8];
  std::snprintf(colour, sizeof colour, "%06x", rgb & 0xFFFFFFu);
  base::SpawnPlan plan;
  plan.program = program.native();
  plan.argv = {program.native(), colour, std::to_string(x), std::to_string(y)};
  for (const auto& file : files) plan.argv.push_back(file.native());
  plan.descriptors = {{pipe->write.get(), STDOUT_FILENO}};
  if (const auto pid = base::spawn(plan)) pid_ = *pid;
  output_ = std::move(pipe->read);
}

DragSourceProcess::~DragSourceProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    (void)base::reap(pid_);
  }
}

bool DragSourceProcess::wait_for(const std::string& line, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      const std::string said = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (said == line) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !output_) return false;
    pollfd ready{output_.get(), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(output_.get(), buffer, sizeof buffer);
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace tavolen::testing
