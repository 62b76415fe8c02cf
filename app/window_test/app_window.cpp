/*
 * Finds processes through their stat files under /proc, waits for them to end, and runs the
 * application to its exit within a time limit. The two searches yield pids that wait_until_ended()
 * can then poll. Both waits check every 10 ms against the steady clock, so a change of the system
 * time does not move their deadlines.
 */
#include "app/window_test/app_window.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/child_exit.h"
#include "base/spawn.h"

namespace tavolen::app {

using namespace std::chrono_literals;

namespace {

// Whether the process has ended (gone, or a zombie waiting for its parent).
bool has_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The name in parentheses may itself hold spaces or parentheses, so the last one counts: in "42
  // (a) b) Z 7" it is at index 8 and the state at 10.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

std::vector<pid_t> children_running(pid_t parent, const fs::path& executable) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    // A process that ended since the listing leaves the line empty and is skipped here.
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    std::error_code error;
    // The link is compared as text, so `executable` must be spelled as the kernel resolves it. An
    // unreadable link gives an empty path rather than an exception.
    if (ppid == parent && fs::read_symlink(entry.path() / "exe", error) == executable) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    // Without the executable check, a zombie child is listed too until its parent reaps it.
    if (ppid == parent) found.push_back(std::stoi(name));
  }
  return found;
}

void wait_until_ended(const std::vector<pid_t>& pids, std::chrono::seconds limit) {
  // One deadline covers the whole list, not each pid; when it passes, the function returns without
  // telling the caller.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (const pid_t pid : pids) {
    while (!has_ended(pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
  }
}

int launch_again(const std::vector<std::string>& environment, std::chrono::seconds limit,
                 int error_output) {
  base::SpawnPlan plan;
  plan.program = TAVOLEN_APP_PATH;
  plan.env = environment;
  if (error_output >= 0) plan.descriptors.push_back({error_output, STDERR_FILENO});
  const auto child = base::spawn(plan);
  if (!child) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto ended = base::reap_if_exited(*child);
    if (!ended) return -1;
    // The outer result tells whether the check worked, the inner one whether the child has exited;
    // an empty inner one means it still runs.
    if (const auto& status = *ended) return status->exit_code();
    // Past the limit the child is killed and then reaped, so that no zombie stays behind.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(*child, SIGKILL);
      (void)base::reap(*child);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace tavolen::app
