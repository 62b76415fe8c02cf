// The first process of a sandboxed command: runs the command as its child,
// waits for it and writes the child's raw wait status, as decimal text, to
// the descriptor it was given. The sandbox launcher itself reports only an
// exit code, in which a child killed by signal N reads as 128 + N, the same
// as a child that exited with that code.
//
// Usage: tavolen-sandbox-reaper REPORT_FD PROGRAM [ARGUMENT...]
// The reaper exits as the launcher would: with the child's exit code, or
// 128 + the signal that ended it.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Signals a stop sends to the whole process group: the reaper outlives the
// command so that it can still report how the command ended.
constexpr int kOutlivedSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

constexpr std::size_t kOutlivedCount = sizeof kOutlivedSignals / sizeof kOutlivedSignals[0];

// Runs in the forked child: the command gets the signal dispositions the
// reaper was started with, and never the report descriptor.
[[noreturn]] void exec_command(char** argv, int report_fd, const struct sigaction* started_with) {
  ::close(report_fd);
  for (std::size_t i = 0; i < kOutlivedCount; ++i) {
    ::sigaction(kOutlivedSignals[i], &started_with[i], nullptr);
  }
  ::execvp(argv[0], argv);
  const int error = errno;
  const std::string text = std::string("execvp ") + argv[0] + ": " + std::strerror(error) + "\n";
  (void)write_all(STDERR_FILENO, text);
  ::_exit(1);
}

// The kernel's Landlock ruleset attributes from its sixth version on (the
// system headers may be older): what the ruleset handles, and its scopes.
struct LandlockRulesetAttributes {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;
  std::uint64_t scoped;
};
constexpr unsigned kLandlockCreateRulesetVersion = 1U << 0;
constexpr std::uint64_t kLandlockScopeAbstractUnixSocket = 1ULL << 0;
constexpr long kLandlockScopesVersion = 6;

// Keeps the command from connecting to abstract Unix sockets that processes
// outside the sandbox made (an X server listens on one): with the network
// open the sandbox shares their namespace, where no folder can be hidden.
// The command's own abstract sockets still work. A kernel without Landlock
// scopes leaves this to the closed network, which gives the sandbox a
// namespace of its own.
void scope_abstract_sockets() {
  const long version =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kLandlockCreateRulesetVersion);
  if (version < kLandlockScopesVersion) return;
  const LandlockRulesetAttributes attributes{0, 0, kLandlockScopeAbstractUnixSocket};
  const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0);
  if (ruleset < 0) return;
  // (The launcher has set it already; Landlock requires it.)
  (void)::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  (void)::syscall(SYS_landlock_restrict_self, ruleset, 0);
  ::close(static_cast<int>(ruleset));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    (void)write_all(STDERR_FILENO,
                    "usage: tavolen-sandbox-reaper REPORT_FD PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  char* end = nullptr;
  const long report_fd = std::strtol(argv[1], &end, 10);
  if (*end != '\0' || report_fd < 0 || ::fcntl(static_cast<int>(report_fd), F_GETFD) < 0) {
    (void)write_all(STDERR_FILENO, "tavolen-sandbox-reaper: no report descriptor\n");
    return 2;
  }
  const int report = static_cast<int>(report_fd);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction started_with[kOutlivedCount];
  for (std::size_t i = 0; i < kOutlivedCount; ++i) {
    ::sigaction(kOutlivedSignals[i], &ignore, &started_with[i]);
  }

  scope_abstract_sockets();
  const pid_t child = ::fork();
  if (child < 0) {
    const std::string text = std::string("fork: ") + std::strerror(errno) + "\n";
    (void)write_all(STDERR_FILENO, text);
    return 1;
  }
  if (child == 0) exec_command(argv + 2, report, started_with);

  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  (void)write_all(report, std::to_string(status) + "\n");
  ::close(report);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
