#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "runtime/executor.h"

namespace tavolen::core::mcp {

// What to start: the program (a path, or a name looked up on PATH), its
// arguments, and the variables set on top of the inherited environment. A
// child never inherits a variable that may hold a secret (the providers' API
// keys, any *TOKEN*, *SECRET*, *PASSWORD*, ...: `sandboxing::is_secret_variable`);
// one set explicitly in `env` is still passed.
struct ChildCommand {
  std::string program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

// A started child in a process group of its own, its standard input and
// output piped to us and its standard error inherited. Dropping it ends the
// child: SIGTERM to the group, SIGKILL after the grace period if it is still
// there, then reaped (on a thread of its own, so dropping never blocks).
class ChildProcess {
 public:
  static constexpr std::chrono::milliseconds kDefaultGrace{1000};

  // The operating system's error text when the program cannot be started
  // (also a failed exec: the child reports its errno before it exits).
  // The first start makes the process ignore SIGPIPE, so that writing to a
  // child that has exited fails instead of ending the process.
  static std::expected<ChildProcess, base::Error> start(
      const ChildCommand& command, std::chrono::milliseconds grace = kDefaultGrace);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // The pipe ends (non-blocking), handed over once to whoever reads and
  // writes them (empty afterwards).
  base::FileDescriptor take_stdin() { return std::move(stdin_); }
  base::FileDescriptor take_stdout() { return std::move(stdout_); }

 private:
  ChildProcess(pid_t pid, base::FileDescriptor stdin_end, base::FileDescriptor stdout_end,
               std::chrono::milliseconds grace)
      : pid_(pid), stdin_(std::move(stdin_end)), stdout_(std::move(stdout_end)), grace_(grace) {}
  void stop();

  pid_t pid_ = -1;
  base::FileDescriptor stdin_;
  base::FileDescriptor stdout_;
  std::chrono::milliseconds grace_{kDefaultGrace};
};

}  // namespace tavolen::core::mcp
