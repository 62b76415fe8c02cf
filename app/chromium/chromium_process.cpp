#include "app/chromium/chromium_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <future>
#include <system_error>
#include <vector>

#include "base/child_exit.h"
#include "base/spawn.h"
#include "base/stop_child.h"
#include "sandboxing/child_environment.h"

extern char** environ;

namespace tavolen::app::chromium {

namespace {

std::string errno_text(int error_number) { return std::system_category().message(error_number); }

// `what` failed with `error_number`: "<what>: <the error's text>" (Io).
std::unexpected<base::Error> spawn_failure(const std::string& what, int error_number) {
  return std::unexpected(
      base::Error::io(base::IoError{std::error_code(error_number, std::system_category()),
                                    what + ": " + errno_text(error_number)}));
}

// The same for an error of the spawn: its error number where it has one.
std::unexpected<base::Error> spawn_failure(const std::string& what, const base::Error& error) {
  const auto* io = error.io_error();
  if (io && io->code) return spawn_failure(what, io->code.value());
  return std::unexpected(
      base::Error::with_text(base::Error::Kind::Io, what + ": " + error.to_string()));
}

// The application's environment without the model providers' API keys:
// pages and extensions have no business with them.
std::vector<std::string> helper_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    if (sandboxing::is_provider_key_variable(sandboxing::variable_name(*entry))) continue;
    entries.emplace_back(*entry);
  }
  return entries;
}

// The helper with the DevTools socket on 3 and 4 and /dev/null for the
// standard streams (standard error kept when asked); a process group of its
// own, and SIGKILL once the thread that starts it ends.
base::SpawnPlan helper_plan(const LaunchOptions& options, int child_end, int dev_null) {
  base::SpawnPlan plan;
  plan.program = options.helper.string();
  plan.argv.push_back(plan.program);
  for (auto& arg : chromium_arguments(options)) plan.argv.push_back(std::move(arg));
  plan.env = helper_environment();
  plan.descriptors = {{dev_null, 0}, {dev_null, 1}, {child_end, 3}, {child_end, 4}};
  if (!options.inherit_stderr) plan.descriptors.push_back({dev_null, 2});
  plan.session = base::ChildSession::kNewProcessGroup;
  plan.death_signal = SIGKILL;
  return plan;
}

}  // namespace

std::expected<std::unique_ptr<ChromiumProcess>, base::Error> ChromiumProcess::spawn(
    const LaunchOptions& options) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return spawn_failure("chromium: cannot make the DevTools pipe", errno);
  }
  base::FileDescriptor ours(pair[0]);
  base::FileDescriptor child_end(pair[1]);
  auto dev_null = base::FileDescriptor::open("/dev/null", O_RDWR);
  if (!dev_null) {
    return spawn_failure("chromium: cannot start " + options.helper.string(), dev_null.error());
  }
  const base::SpawnPlan plan = helper_plan(options, child_end.get(), dev_null->get());

  std::unique_ptr<ChromiumProcess> process(new ChromiumProcess());
  process->devtools_ = std::move(ours);
  std::promise<std::expected<pid_t, base::Error>> launched;
  auto launched_future = launched.get_future();
  ChromiumProcess* self = process.get();
  // The plan and the promise outlive the wait below, which the thread
  // answers before it goes on to supervise.
  process->supervisor_ = std::thread([self, &plan, &launched] {
    auto started = base::spawn(plan);
    const pid_t pid = started.value_or(-1);
    launched.set_value(std::move(started));
    self->wait_and_reap(pid);
  });
  auto started = launched_future.get();
  if (!started) {
    process->supervisor_.join();
    return spawn_failure("chromium: cannot start " + options.helper.string(), started.error());
  }
  process->pid_ = *started;
  return process;
}

void ChromiumProcess::wait_and_reap(pid_t pid) {
  if (pid <= 0) return;
  {
    std::lock_guard lock(mutex_);
    if (exited_) return;
  }
  base::wait_for_exit(pid);
  // Not while stop() signals the group, which it may do until the reap.
  std::lock_guard reaping(reaping_);
  std::lock_guard lock(mutex_);
  // Still unreaped: the group id cannot have been taken by anyone else.
  ::kill(-pid, SIGKILL);
  wait_status_ = base::reap(pid).value_or(base::ExitStatus{}).wait_status;
  exited_ = true;
  ended_.notify_all();
}

int ChromiumProcess::take_devtools_fd() { return devtools_.release(); }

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
    // The supervisor cannot reap the process meanwhile, so the group stays
    // Chromium's while it is signalled.
    std::lock_guard reaping(reaping_);
    if (!exited()) (void)base::stop_child(pid_, {0, base::StopTarget::kGroup, grace});
  }
  if (supervisor_.joinable()) supervisor_.join();
  std::lock_guard lock(mutex_);
  return wait_status_;
}

ChromiumProcess::~ChromiumProcess() {
  if (pid_ > 0) stop(std::chrono::milliseconds(0));
}

}  // namespace tavolen::app::chromium
