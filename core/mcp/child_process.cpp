#include "core/mcp/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/child_exit.h"
#include "base/spawn.h"
#include "base/stop_child.h"
#include "core/mcp/mcp_error.h"
#include "sandboxing/child_environment.h"

namespace tavolen::core::mcp {

namespace {

// The operating system's text alone, without the error number.
base::Error os_failure(int error) { return start_failure(std::system_category().message(error)); }

base::Error os_failure(const base::Error& error) {
  const auto* io = error.io_error();
  return os_failure(io && io->code ? io->code.value() : EIO);
}

// "NAME=value" entries: the inherited environment without the variables
// that may hold secrets and without the names the command sets, then the
// command's own.
std::vector<std::string> child_environment(const ChildCommand& command) {
  std::vector<std::string> entries;
  for (auto& entry : sandboxing::without_secrets(sandboxing::process_environment())) {
    if (command.env.contains(std::string(sandboxing::variable_name(entry)))) continue;
    entries.push_back(std::move(entry));
  }
  for (const auto& [name, value] : command.env)
    entries.emplace_back(name).append("=").append(value);
  return entries;
}

struct PipeEnds {
  base::FileDescriptor read;
  base::FileDescriptor write;
};

std::expected<PipeEnds, base::Error> open_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_failure(errno));
  return PipeEnds{base::FileDescriptor(fds[0]), base::FileDescriptor(fds[1])};
}

void make_non_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Stops the group (whatever it still runs once the grace is over or the
// server has exited gets SIGKILL) and reaps the child; runs on a thread of
// its own.
void terminate_and_reap(pid_t pid, std::chrono::milliseconds grace) {
  (void)base::stop_child(pid, {SIGTERM, base::StopTarget::kGroup, grace});
  (void)base::reap(pid);
}

}  // namespace

std::expected<ChildProcess, base::Error> ChildProcess::start(const ChildCommand& command,
                                                             std::chrono::milliseconds grace) {
  // A child that exits while we write to it must fail the write, not end us.
  static std::once_flag ignore_broken_pipes;
  std::call_once(ignore_broken_pipes, [] { ::signal(SIGPIPE, SIG_IGN); });
  auto input = open_pipe();
  if (!input) return std::unexpected(input.error());
  auto output = open_pipe();
  if (!output) return std::unexpected(output.error());

  base::SpawnPlan plan;
  plan.program = command.program;
  plan.search_path = true;
  plan.argv.push_back(command.program);
  plan.argv.insert(plan.argv.end(), command.args.begin(), command.args.end());
  plan.env = child_environment(command);
  // Standard error stays ours: the server's complaints reach our log.
  plan.descriptors = {{input->read.get(), 0}, {output->write.get(), 1}};
  // A session of its own, so that dropping it reaches all it started.
  plan.session = base::ChildSession::kNewSession;
  auto pid = base::spawn(plan);
  if (!pid) return std::unexpected(os_failure(pid.error()));

  // The write end must not block the core on a child that stops reading.
  make_non_blocking(input->write.get());
  make_non_blocking(output->read.get());
  return ChildProcess(*pid, std::move(input->write), std::move(output->read), grace);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      grace_(other.grace_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    grace_ = other.grace_;
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
  stdin_ = base::FileDescriptor();
  stdout_ = base::FileDescriptor();
  if (pid_ <= 0) return;
  std::thread(terminate_and_reap, std::exchange(pid_, -1), grace_).detach();
}

}  // namespace tavolen::core::mcp
