/*
 * Starts a child process in two stages. prepare_spawn does the work that allocates: strings,
 * pointer arrays, PATH candidates and duplicated descriptors. fork_and_exec then forks, and the
 * child only reads that state, because after a fork in a threaded program malloc's lock may be
 * held by a thread the child does not have. A close-on-exec pipe tells the parent how it went: an
 * errno value means a step failed, end of file counts as started.
 */
#include "base/prepared_spawn.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string_view>

extern char** environ;

namespace tavolen::base {

namespace {

std::unexpected<Error> spawn_errno(int error_number) {
  return std::unexpected(Error::io(IoError::from_errno(error_number)));
}

// The result points into texts, whose strings must outlive it unchanged; moving the whole vector
// keeps them in place. execve finds the end by the final null.
std::vector<char*> c_string_pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The paths exec tries, as execvp would: a name with a slash as it stands,
// else each entry of PATH (an empty one is the working directory).
std::vector<std::string> exec_candidates(const SpawnPlan& plan) {
  if (!plan.search_path || plan.program.find('/') != std::string::npos) return {plan.program};
  const char* path = std::getenv("PATH");
  std::string_view entries = path ? path : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  // With program ls, a PATH of /bin::/usr/bin gives /bin/ls, ./ls and /usr/bin/ls, in that order.
  for (;;) {
    const auto colon = entries.find(':');
    const std::string_view entry = entries.substr(0, colon);
    candidates.push_back((entry.empty() ? std::string(".") : std::string(entry)) + "/" +
                         plan.program);
    if (colon == std::string_view::npos) break;
    entries.remove_prefix(colon + 1);
  }
  return candidates;
}

// Bounds the loop that close_span falls back to; the cap of 1048576 keeps a huge limit from making
// it run very long.
int highest_possible_descriptor() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
  }
  return 65536;
}

// Closes [first, last] in the child; async-signal-safe.
void close_span(unsigned first, unsigned last, int max_fd) {
  if (first > last) return;
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
  const unsigned highest = std::min(last, static_cast<unsigned>(max_fd));
  for (unsigned fd = first; fd <= highest; ++fd) ::close(static_cast<int>(fd));
}

// _exit skips the exit handlers and stdio buffers inherited from the parent, which would otherwise
// run or be flushed twice.
[[noreturn]] void report_and_exit(int error_pipe, int error_number) {
  (void)!::write(error_pipe, &error_number, sizeof error_number);
  ::_exit(127);
}

// The child between fork and exec: async-signal-safe calls only.
[[noreturn]] void run_prepared_child(const PreparedSpawn& p, int error_pipe) {
  if (p.death_signal != 0) {
    if (::prctl(PR_SET_PDEATHSIG, p.death_signal) != 0) report_and_exit(error_pipe, errno);
    // The starter may have gone before the signal was armed.
    if (::getppid() != p.parent) ::_exit(127);
  }
  if (p.session == ChildSession::kNewSession && ::setsid() < 0) report_and_exit(error_pipe, errno);
  if (p.session == ChildSession::kNewProcessGroup && ::setpgid(0, 0) != 0) {
    report_and_exit(error_pipe, errno);
  }
  // Must follow setsid, since only a session leader can take a terminal, and precede the
  // descriptor steps, which may replace or close this number.
  if (p.controlling_terminal >= 0 && ::ioctl(p.controlling_terminal, TIOCSCTTY, 0) != 0) {
    report_and_exit(error_pipe, errno);
  }
  if (p.default_signals) {
    // Ignored signals and the mask survive exec, so both are reset. Actions go first, so that a
    // signal let through by the new mask meets the default one.
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &p.default_action, nullptr);
    ::sigprocmask(SIG_SETMASK, &p.empty_mask, nullptr);
  }
  for (std::size_t i = 0; i < p.targets.size(); ++i) {
    // Each source lies at or above first_free and so above every target: swapping 3 and 4 cannot
    // overwrite a source still needed. dup2 also leaves the target without close-on-exec.
    if (::dup2(p.sources[i].get(), p.targets[i]) < 0) report_and_exit(error_pipe, errno);
  }
  if (p.close_other_descriptors) {
    for (const int gap : p.gaps) ::close(gap);
    // The report pipe stays until exec closes it.
    const auto report = static_cast<unsigned>(error_pipe);
    close_span(static_cast<unsigned>(p.first_free), report - 1, p.max_fd);
    close_span(report + 1, ~0U, p.max_fd);
  }
  if (!p.cwd.empty() && ::chdir(p.cwd.c_str()) != 0) report_and_exit(error_pipe, errno);
  // As execvp: a permission refusal on one candidate is the answer unless a
  // later one runs; "not found" only when no candidate exists.
  bool denied = false;
  for (const auto& candidate : p.candidates) {
    ::execve(candidate.c_str(), p.argv.data(), p.envp.data());
    const int error_number = errno;
    if (error_number == EACCES) {
      denied = true;
    } else if (error_number != ENOENT && error_number != ENOTDIR) {
      report_and_exit(error_pipe, error_number);
    }
  }
  report_and_exit(error_pipe, denied ? EACCES : ENOENT);
}

}  // namespace

std::expected<PreparedSpawn, Error> prepare_spawn(const SpawnPlan& plan) {
  PreparedSpawn p;
  p.argv_text = plan.argv.empty() ? std::vector<std::string>{plan.program} : plan.argv;
  p.argv = c_string_pointers(p.argv_text);
  if (plan.env) {
    p.env_text = *plan.env;
  } else {
    for (char** entry = environ; *entry != nullptr; ++entry) p.env_text.emplace_back(*entry);
  }
  p.envp = c_string_pointers(p.env_text);
  p.candidates = exec_candidates(plan);
  if (plan.cwd) p.cwd = plan.cwd->native();

  std::set<int> targets;
  for (const auto& descriptor : plan.descriptors) {
    // Two entries for one target would let the second dup2 silently replace the first.
    if (descriptor.target < 0 || !targets.insert(descriptor.target).second) {
      return spawn_errno(EINVAL);
    }
  }
  // With targets 1 and 7, first_free is 8 and gaps holds 3 to 6; 0 to 2 are never listed, so
  // standard streams without a target are inherited.
  p.first_free = std::max(3, targets.empty() ? 0 : *targets.rbegin() + 1);
  for (int fd = 3; fd < p.first_free; ++fd) {
    if (!targets.contains(fd)) p.gaps.push_back(fd);
  }
  for (const auto& descriptor : plan.descriptors) {
    // The child uses this duplicate, so the caller may close its own descriptor once this function
    // returns.
    const int copy = ::fcntl(descriptor.source, F_DUPFD_CLOEXEC, p.first_free);
    if (copy < 0) return spawn_errno(errno);
    p.sources.emplace_back(copy);
    p.targets.push_back(descriptor.target);
  }
  p.max_fd = highest_possible_descriptor();
  p.close_other_descriptors = plan.close_other_descriptors;
  p.session = plan.session;
  p.death_signal = plan.death_signal.value_or(0);
  p.default_signals = plan.default_signals;
  // Compared with getppid in the child, so with a death signal set fork_and_exec must run in the
  // process that prepared the plan.
  p.parent = ::getpid();
  p.default_action.sa_handler = SIG_DFL;
  sigemptyset(&p.default_action.sa_mask);
  sigemptyset(&p.empty_mask);
  return p;
}

std::expected<pid_t, Error> fork_and_exec(const PreparedSpawn& prepared) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return spawn_errno(errno);
  FileDescriptor report_read(ends[0]);
  FileDescriptor low_write(ends[1]);
  // Above every target, so placing the descriptors cannot overwrite it.
  FileDescriptor report_write(::fcntl(ends[1], F_DUPFD_CLOEXEC, prepared.first_free));
  if (!report_write) return spawn_errno(errno);
  low_write = FileDescriptor();

  const pid_t pid = ::fork();
  if (pid < 0) return spawn_errno(errno);
  if (pid == 0) run_prepared_child(prepared, report_write.get());
  // Without this the parent's own write end would keep the read below from seeing the end.
  report_write = FileDescriptor();

  int child_errno = 0;
  ssize_t got = 0;
  do {
    got = ::read(report_read.get(), &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof child_errno)) return pid;  // exec closed the pipe
  int status = 0;
  // The failed child is reaped here because its pid is not returned to the caller.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return spawn_errno(child_errno);
}

}  // namespace tavolen::base
