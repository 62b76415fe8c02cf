#include "app/terminals/pty_process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tavolen::app::terminals {

namespace {

// A system failure shown by the system's own text, without the error number.
base::Error system_failure(int error) {
  return base::Error::io(
      base::IoError{std::error_code(error, std::generic_category()), std::strerror(error)});
}

// What the child needs, in plain C form, ready before the fork.
struct ChildPlan {
  const char* program;
  std::vector<char*> argv;
  std::vector<char*> envp;
  const char* cwd;
  int error_pipe;  // write end; close-on-exec, so a successful exec closes it
  int max_fd;      // for closing by hand where close_range is missing
  struct sigaction default_action;
  sigset_t empty_mask;
};

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

void close_from(unsigned first, unsigned last, int max_fd) {
  if (first > last) return;
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
  for (int fd = static_cast<int>(first); fd <= max_fd && fd <= static_cast<int>(last); ++fd) {
    ::close(fd);
  }
}

// The child between fork and exec: async-signal-safe calls only.
[[noreturn]] void run_child(const ChildPlan& plan) {
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &plan.default_action, nullptr);
  ::sigprocmask(SIG_SETMASK, &plan.empty_mask, nullptr);
  const auto pipe_fd = static_cast<unsigned>(plan.error_pipe);
  close_from(3, pipe_fd - 1, plan.max_fd);
  close_from(pipe_fd + 1, ~0U, plan.max_fd);
  if (plan.cwd) (void)::chdir(plan.cwd);
  ::execve(plan.program, plan.argv.data(), plan.envp.data());
  const int error = errno;
  (void)!::write(plan.error_pipe, &error, sizeof error);
  ::_exit(127);
}

// The errno the child reported before it gave up, or 0 once exec closed
// the pipe.
int child_error(int read_end) {
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(read_end, &error, sizeof error);
    if (got < 0 && errno == EINTR) continue;
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
  }
}

}  // namespace

PtyShell::PtyShell(PtyShell&& other) noexcept
    : master_(std::exchange(other.master_, -1)), pid_(std::exchange(other.pid_, -1)) {}

PtyShell& PtyShell::operator=(PtyShell&& other) noexcept {
  if (this != &other) {
    close_master();
    master_ = std::exchange(other.master_, -1);
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

PtyShell::~PtyShell() { close_master(); }

void PtyShell::close_master() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

std::expected<void, base::Error> PtyShell::resize(int rows, int cols) const {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (::ioctl(master_, TIOCSWINSZ, &size) != 0) return std::unexpected(system_failure(errno));
  return {};
}

std::expected<int, base::Error> PtyShell::duplicate_master() const {
  const int copy = ::fcntl(master_, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return std::unexpected(system_failure(errno));
  return copy;
}

std::expected<PtyShell, base::Error> start_shell(const ShellCommand& command, int rows, int cols) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::unexpected(system_failure(errno));
  // Above 2, so that making the slave the child's 0, 1 and 2 cannot hit it.
  const int write_end = ::fcntl(pipe_ends[1], F_DUPFD_CLOEXEC, 3);
  ::close(pipe_ends[1]);
  if (write_end < 0) {
    const int error = errno;
    ::close(pipe_ends[0]);
    return std::unexpected(system_failure(error));
  }
  ChildPlan plan{};
  plan.program = command.program.c_str();
  plan.argv = c_strings(command.argv);
  plan.envp = c_strings(command.env);
  plan.cwd = command.cwd ? command.cwd->c_str() : nullptr;
  plan.error_pipe = write_end;
  rlimit limit{};
  plan.max_fd = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                    ? static_cast<int>(limit.rlim_cur)
                    : 65536;
  plan.default_action.sa_handler = SIG_DFL;
  sigemptyset(&plan.default_action.sa_mask);
  sigemptyset(&plan.empty_mask);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(std::max(rows, 1));
  size.ws_col = static_cast<unsigned short>(std::max(cols, 1));
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) run_child(plan);
  const int fork_error = errno;
  ::close(write_end);
  if (pid < 0) {
    ::close(pipe_ends[0]);
    return std::unexpected(system_failure(fork_error));
  }
  // forkpty leaves the master inheritable; later children must not hold it.
  (void)::fcntl(master, F_SETFD, FD_CLOEXEC);
  PtyShell shell(master, pid);
  const int exec_error = child_error(pipe_ends[0]);
  ::close(pipe_ends[0]);
  if (exec_error != 0) {
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(system_failure(exec_error));
  }
  return shell;
}

void end_shell(pid_t pid, const ShellEnding& ending) {
  if (pid <= 0) return;
  ::kill(pid, SIGHUP);
  for (int check = 0; check < ending.checks; ++check) {
    if (check > 0) std::this_thread::sleep_for(ending.interval);
    const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
    if (reaped == pid || (reaped < 0 && errno == ECHILD)) return;
  }
  ::kill(pid, SIGKILL);
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace tavolen::app::terminals
