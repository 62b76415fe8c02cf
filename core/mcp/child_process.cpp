#include "core/mcp/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/mcp/mcp_error.h"
#include "sandboxing/child_environment.h"

namespace tavolen::core::mcp {

namespace {

// The operating system's text alone, without the error number.
base::Error os_failure(int error) { return start_failure(std::system_category().message(error)); }

// "NAME=value" entries: the inherited environment without the variables
// that may hold secrets and without the names the command sets, then the
// command's own.
std::vector<std::string> child_environment(const ChildCommand& command) {
  std::vector<std::string> entries;
  for (auto& entry : sandboxing::without_secrets(sandboxing::process_environment())) {
    if (command.env.contains(std::string(sandboxing::variable_name(entry)))) continue;
    entries.push_back(std::move(entry));
  }
  for (const auto& [name, value] : command.env) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

void close_quietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    close_quietly(read);
    close_quietly(write);
  }
};

bool open_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read = fds[0];
  pipe.write = fds[1];
  return true;
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void exec_child(const char* program, char* const* argv, char* const* envp,
                             int stdin_read, int stdout_write, int report_write) {
  ::setsid();
  if (::dup2(stdin_read, STDIN_FILENO) < 0 || ::dup2(stdout_write, STDOUT_FILENO) < 0) {
    const int error = errno;
    (void)!::write(report_write, &error, sizeof error);
    ::_exit(127);
  }
  ::signal(SIGPIPE, SIG_DFL);
  ::execvpe(program, argv, envp);
  const int error = errno;
  (void)!::write(report_write, &error, sizeof error);
  ::_exit(127);
}

// True once the child has exited, without reaping it: while it is a zombie
// its id (and so its group's id) cannot be given to another process.
bool exited(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;  // no such child any more
  }
  return info.si_pid == pid;
}

// Stops the group and reaps the child; runs on a thread of its own.
void terminate_and_reap(pid_t pid, std::chrono::milliseconds grace) {
  ::kill(-pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!exited(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Whatever the group still runs gets no more grace; the leader is not
  // reaped before this, so the group id is still ours.
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::expected<ChildProcess, base::Error> ChildProcess::start(const ChildCommand& command,
                                                             std::chrono::milliseconds grace) {
  // A child that exits while we write to it must fail the write, not end us.
  static std::once_flag ignore_broken_pipes;
  std::call_once(ignore_broken_pipes, [] { ::signal(SIGPIPE, SIG_IGN); });
  std::vector<std::string> argv_texts{command.program};
  argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_texts = child_environment(command);
  auto argv = pointers(argv_texts);
  auto envp = pointers(env_texts);

  Pipe input, output, report;
  if (!open_pipe(input) || !open_pipe(output) || !open_pipe(report))
    return std::unexpected(os_failure(errno));

  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(os_failure(errno));
  if (pid == 0) {
    exec_child(command.program.c_str(), argv.data(), envp.data(), input.read, output.write,
               report.write);
  }

  close_quietly(input.read);
  close_quietly(output.write);
  close_quietly(report.write);
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(report.read, &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  if (got == sizeof child_error) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(os_failure(child_error));
  }
  // The write end must not block the core on a child that stops reading.
  ::fcntl(input.write, F_SETFL, ::fcntl(input.write, F_GETFL) | O_NONBLOCK);
  ::fcntl(output.read, F_SETFL, ::fcntl(output.read, F_GETFL) | O_NONBLOCK);
  return ChildProcess(pid, std::exchange(input.write, -1), std::exchange(output.read, -1), grace);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      grace_(other.grace_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    grace_ = other.grace_;
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
  close_quietly(stdin_fd_);
  close_quietly(stdout_fd_);
  if (pid_ <= 0) return;
  std::thread(terminate_and_reap, std::exchange(pid_, -1), grace_).detach();
}

}  // namespace tavolen::core::mcp
