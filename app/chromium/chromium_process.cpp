#include "app/chromium/chromium_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <system_error>
#include <vector>

#include "sandboxing/child_environment.h"

extern char** environ;

namespace tavolen::app::chromium {

namespace {

// Descriptors at or above this number are not 0 to 4, so dup2 onto 3 and 4
// always makes a new descriptor (one without close-on-exec).
constexpr int kHighFd = 10;

int high_copy(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, kHighFd);
  ::close(fd);
  return copy;
}

std::string errno_text(int error_number) { return std::strerror(error_number); }

// `what` failed with `error_number`: "<what>: <the error's text>".
std::unexpected<base::Error> spawn_failure(const std::string& what, int error_number) {
  return std::unexpected(
      base::Error::io(base::IoError{std::error_code(error_number, std::generic_category()),
                                    what + ": " + errno_text(error_number)}));
}

}  // namespace

// Everything the child needs, made before fork: after it only
// async-signal-safe calls are allowed.
struct PreparedSpawn {
  std::vector<std::string> argv_text;
  std::vector<char*> argv;
  std::vector<std::string> env_text;
  std::vector<char*> envp;
  int child_end = -1;  // becomes 3 and 4
  int dev_null = -1;
  int status_write = -1;  // close-on-exec: exec failure writes errno here
  int status_read = -1;
  bool inherit_stderr = false;
  pid_t parent = 0;
};

namespace {

[[noreturn]] void run_child(const PreparedSpawn& p) {
  ::setpgid(0, 0);
  // Dies with the thread that started it; gone already: do not start.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != p.parent) ::_exit(127);
  struct sigaction dflt {};
  dflt.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dflt, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  ::dup2(p.dev_null, 0);
  ::dup2(p.dev_null, 1);
  if (!p.inherit_stderr) ::dup2(p.dev_null, 2);
  ::dup2(p.child_end, 3);
  ::dup2(p.child_end, 4);
  // Nothing else is inherited (the status pipe closes itself at exec).
  ::close_range(5, p.status_write - 1, 0);
  ::close_range(p.status_write + 1, ~0U, 0);
  ::execve(p.argv[0], p.argv.data(), p.envp.data());
  const int error_number = errno;
  [[maybe_unused]] auto written = ::write(p.status_write, &error_number, sizeof error_number);
  ::_exit(127);
}

}  // namespace

std::expected<std::unique_ptr<ChromiumProcess>, base::Error> ChromiumProcess::spawn(
    const LaunchOptions& options) {
  auto prepared = std::make_unique<PreparedSpawn>();
  prepared->argv_text.push_back(options.helper.string());
  for (auto& arg : chromium_arguments(options)) prepared->argv_text.push_back(std::move(arg));
  for (auto& arg : prepared->argv_text) prepared->argv.push_back(arg.data());
  prepared->argv.push_back(nullptr);
  // The application's environment without the model providers' API keys:
  // pages and extensions have no business with them.
  for (char** entry = environ; *entry; ++entry) {
    if (sandboxing::is_provider_key_variable(sandboxing::variable_name(*entry))) continue;
    prepared->env_text.emplace_back(*entry);
  }
  for (auto& entry : prepared->env_text) prepared->envp.push_back(entry.data());
  prepared->envp.push_back(nullptr);
  prepared->inherit_stderr = options.inherit_stderr;
  prepared->parent = ::getpid();

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return spawn_failure("chromium: cannot make the DevTools pipe", errno);
  }
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) {
    const int error_number = errno;
    ::close(pair[0]);
    ::close(pair[1]);
    return spawn_failure("chromium: cannot make the DevTools pipe", error_number);
  }
  prepared->child_end = high_copy(pair[1]);
  prepared->status_read = status[0];
  prepared->status_write = high_copy(status[1]);
  prepared->dev_null = high_copy(::open("/dev/null", O_RDWR | O_CLOEXEC));

  std::unique_ptr<ChromiumProcess> process(new ChromiumProcess());
  process->devtools_fd_ = pair[0];
  pid_t started = -1;
  int spawn_errno = 0;
  std::promise<void> launched;
  auto launched_future = launched.get_future();
  ChromiumProcess* self = process.get();
  PreparedSpawn* raw = prepared.get();
  process->supervisor_ = std::thread([self, raw, &started, &spawn_errno, &launched] {
    self->supervise(raw, &started, &spawn_errno);
    // Copied before the caller may return: its locals end with it.
    const pid_t pid = spawn_errno == 0 ? started : -1;
    launched.set_value();
    self->wait_and_reap(pid);
  });
  launched_future.wait();
  if (started < 0 || spawn_errno != 0) {
    process->supervisor_.join();
    ::close(process->devtools_fd_);
    process->devtools_fd_ = -1;
    return spawn_failure("chromium: cannot start " + options.helper.string(),
                         spawn_errno != 0 ? spawn_errno : EAGAIN);
  }
  process->pid_ = started;
  return process;
}

void ChromiumProcess::supervise(PreparedSpawn* p, pid_t* started, int* spawn_errno) {
  const pid_t pid = ::fork();
  if (pid == 0) run_child(*p);
  const int fork_errno = errno;
  ::close(p->child_end);
  ::close(p->dev_null);
  ::close(p->status_write);
  if (pid < 0) {
    ::close(p->status_read);
    *spawn_errno = fork_errno;
    return;
  }
  int exec_errno = 0;
  ssize_t got;
  do {
    got = ::read(p->status_read, &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  ::close(p->status_read);
  *started = pid;
  if (got == static_cast<ssize_t>(sizeof exec_errno)) {
    *spawn_errno = exec_errno;
    int ignored;
    ::waitpid(pid, &ignored, 0);
  }
}

void ChromiumProcess::wait_and_reap(pid_t pid) {
  if (pid <= 0) return;
  {
    std::lock_guard lock(mutex_);
    if (exited_) return;
  }
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lock(mutex_);
  // Still unreaped: the group id cannot have been taken by anyone else.
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  wait_status_ = status;
  exited_ = true;
  ended_.notify_all();
}

int ChromiumProcess::take_devtools_fd() {
  const int fd = devtools_fd_;
  devtools_fd_ = -1;
  return fd;
}

bool ChromiumProcess::exited() const {
  std::lock_guard lock(mutex_);
  return exited_;
}

bool ChromiumProcess::wait_for_exit(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, timeout, [this] { return exited_; });
}

int ChromiumProcess::stop(std::chrono::milliseconds grace) {
  {
    std::unique_lock lock(mutex_);
    if (!ended_.wait_for(lock, grace, [this] { return exited_; })) {
      // Unreaped while the lock is held, so the group is still Chromium's.
      ::kill(-pid_, SIGKILL);
    }
  }
  if (supervisor_.joinable()) supervisor_.join();
  std::lock_guard lock(mutex_);
  return wait_status_;
}

ChromiumProcess::~ChromiumProcess() {
  if (pid_ > 0) stop(std::chrono::milliseconds(0));
  if (devtools_fd_ >= 0) ::close(devtools_fd_);
}

}  // namespace tavolen::app::chromium
