#include "sandboxing/process_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/child_exit.h"
#include "base/file.h"
#include "base/spawn.h"
#include "base/stop_child.h"
#include "base/try.h"
#include "runtime/blocking_pool.h"
#include "runtime/own_strand.h"
#include "sandboxing/bounded_capture.h"

namespace tavolen::sandboxing {

namespace asio = boost::asio;
using asio::posix::stream_descriptor;

namespace {

// A system failure shown by the system's own text, without the error number.
base::Error system_failure(std::error_code code) {
  std::string text = code.message();
  return base::Error::io(base::IoError{code, std::move(text)});
}

base::Error system_failure(int error) {
  return system_failure(std::error_code(error, std::system_category()));
}

// What is kept of the launcher's and the reaper's reports.
constexpr std::size_t kReportLimit = 4096;

// The errno behind a failed start.
int spawn_errno(const base::Error& error) {
  const auto* io = error.io_error();
  return io && io->code ? io->code.value() : EIO;
}

// A close-on-exec pipe, failing with its errno as the start's other steps do.
std::expected<base::Pipe, int> make_pipe() {
  auto pipe = base::make_pipe();
  if (!pipe) return std::unexpected(spawn_errno(pipe.error()));
  return std::move(*pipe);
}

// A started child with its pipes. Destroying it before the child was reaped
// kills the child (SIGKILL to its own process id) and reaps it.
class Child {
 public:
  static std::expected<std::unique_ptr<Child>, int> start(const asio::any_io_executor& executor,
                                                          ProcessCommand& command);
  ~Child() {
    if (!reaped_) {
      read_status_now();
      // The sandbox's first process ends every process of the sandbox with it.
      if (sandbox_pid_) ::kill(*sandbox_pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      (void)base::reap(pid_);
    }
  }

  // Reads every pipe to its end and waits for the exit; a failure is the
  // system error's text (never thrown, so the result can be raced).
  runtime::Awaitable<RunResult> collect();
  // Completes once the child has exited, and reaps it.
  runtime::Awaitable<void> wait_exit();
  bool reaped() const { return reaped_; }
  // The stop of the command's group (base::stop_child: SIGTERM, up to
  // `grace` for the child to exit, SIGKILL only when the grace ran out),
  // each signal sent by signal_group, which decides then whose group it is.
  // The child is not reaped here.
  runtime::Awaitable<void> stop_off_runtime(std::chrono::steady_clock::duration grace);
  // Signals the process group of the command: inside a sandbox, the group
  // the launcher started the command in (the launcher puts it in a session
  // of its own); otherwise the child's. Nothing once the child has been
  // reaped without a sandbox group known (its id may be someone else's).
  void signal_group(int signal) {
    read_status_now();
    if (sandbox_pid_) {
      ::kill(-*sandbox_pid_, signal);
      sandbox_signalled_ = true;
    } else if (!reaped_) {
      ::kill(-pid_, signal);
    }
  }

  // Ends a sandbox whose start was reported only after the launcher was
  // signalled: the launcher's death does not end the sandbox by itself.
  void kill_unsignalled_sandbox() {
    read_status_now();
    if (sandbox_pid_ && !sandbox_signalled_) ::kill(*sandbox_pid_, SIGKILL);
  }

 private:
  Child(const asio::any_io_executor& executor, pid_t pid)
      : pid_(pid),
        out_(executor),
        err_(executor),
        status_(executor),
        exit_report_(executor),
        exit_(executor) {}

  // Reads the pipe to its end, keeping at most `limit` bytes of it.
  static runtime::Awaitable<std::string> read_to_end(stream_descriptor& pipe, std::size_t limit);
  // Reads the status pipe to its end, noting the sandbox's process as soon
  // as it is reported.
  runtime::Awaitable<std::string> read_status();
  // Takes in what the status pipe holds already, without waiting.
  void read_status_now();
  void note_status(std::string_view bytes);

  pid_t pid_;
  std::size_t output_limit_ = kDefaultOutputLimit;
  bool reaped_ = false;
  std::string status_report_;
  std::optional<pid_t> sandbox_pid_;  // the sandbox's first process, once reported
  bool sandbox_signalled_ = false;
  int wait_status_ = 0;
  stream_descriptor out_;
  stream_descriptor err_;
  stream_descriptor status_;       // closed when the command has no status pipe
  stream_descriptor exit_report_;  // closed when the command has no exit report pipe
  stream_descriptor exit_;         // the child's pidfd: readable once it has exited
};

std::expected<std::unique_ptr<Child>, int> Child::start(const asio::any_io_executor& executor,
                                                        ProcessCommand& command) {
  auto out = TRY(make_pipe());
  auto err = TRY(make_pipe());
  std::optional<base::Pipe> status;
  if (command.status_fd) status.emplace(TRY(make_pipe()));
  std::optional<base::Pipe> exit_report;
  if (command.exit_report_fd) exit_report.emplace(TRY(make_pipe()));
  auto no_input = base::FileDescriptor::open("/dev/null", O_RDONLY);
  if (!no_input) return std::unexpected(spawn_errno(no_input.error()));

  base::SpawnPlan plan;
  plan.program = command.program;
  plan.search_path = true;
  plan.argv.push_back(command.program);
  plan.argv.insert(plan.argv.end(), command.args.begin(), command.args.end());
  plan.env = command.env;
  if (!command.cwd.empty()) plan.cwd = command.cwd;
  plan.descriptors = {{no_input->get(), 0}, {out.write.get(), 1}, {err.write.get(), 2}};
  // Each pipe exists exactly when its descriptor number was asked for.
  if (status && command.status_fd) {
    plan.descriptors.push_back({status->write.get(), *command.status_fd});
  }
  if (exit_report && command.exit_report_fd) {
    plan.descriptors.push_back({exit_report->write.get(), *command.exit_report_fd});
  }
  // A session of its own: the child leads a new process group, so a stop
  // reaches everything it started. Nothing else of this process leaks into
  // the command (close_other_descriptors, the default).
  plan.session = base::ChildSession::kNewSession;
  auto spawned = base::spawn(plan);
  if (!spawned) return std::unexpected(spawn_errno(spawned.error()));
  const pid_t pid = *spawned;

  std::unique_ptr<Child> child(new Child(executor, pid));
  child->output_limit_ = command.output_limit;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return std::unexpected(errno);  // the child is killed and reaped
  child->exit_.assign(pidfd);
  child->out_.assign(out.read.release());
  child->err_.assign(err.read.release());
  if (status) child->status_.assign(status->read.release());
  if (exit_report) child->exit_report_.assign(exit_report->read.release());
  return child;
}

runtime::Awaitable<std::string> Child::read_to_end(stream_descriptor& pipe, std::size_t limit) {
  BoundedCapture bytes(limit);
  if (!pipe.is_open()) co_return std::move(bytes).take();
  std::array<char, 65536> buffer;
  for (;;) {
    auto [error, count] =
        co_await pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    bytes.append(std::string_view(buffer.data(), count));
    if (error == asio::error::eof) break;
    if (error) throw std::system_error(error);
  }
  co_return std::move(bytes).take();
}

void Child::note_status(std::string_view bytes) {
  // The launcher's report is a few short lines; more is not read.
  if (status_report_.size() >= kReportLimit) return;
  status_report_.append(bytes.substr(0, kReportLimit - status_report_.size()));
  if (sandbox_pid_) return;
  // The first report: { "child-pid": 1234, ... }
  static constexpr std::string_view kKey = "\"child-pid\":";
  const auto key = status_report_.find(kKey);
  if (key == std::string::npos) return;
  std::size_t at = key + kKey.size();
  while (at < status_report_.size() && status_report_[at] == ' ') ++at;
  pid_t pid = 0;
  std::size_t digits = 0;
  for (; at < status_report_.size() && status_report_[at] >= '0' && status_report_[at] <= '9';
       ++at, ++digits) {
    pid = pid * 10 + (status_report_[at] - '0');
  }
  if (digits > 0 && at < status_report_.size() && pid > 1) sandbox_pid_ = pid;
}

runtime::Awaitable<std::string> Child::read_status() {
  if (!status_.is_open()) co_return std::string();
  std::array<char, 4096> buffer;
  for (;;) {
    auto [error, count] =
        co_await status_.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    note_status(std::string_view(buffer.data(), count));
    if (error == asio::error::eof) break;
    if (error) throw std::system_error(error);
  }
  co_return status_report_;
}

void Child::read_status_now() {
  if (!status_.is_open()) return;
  boost::system::error_code error;
  (void)status_.non_blocking(true, error);  // a failure stays in `error`
  std::array<char, 4096> buffer;
  while (!error) {
    const std::size_t count = status_.read_some(asio::buffer(buffer), error);
    note_status(std::string_view(buffer.data(), count));
  }
}

runtime::Awaitable<void> Child::wait_exit() {
  if (reaped_) co_return;
  co_await exit_.async_wait(stream_descriptor::wait_read, asio::use_awaitable);
  auto status = base::reap(pid_);
  if (!status) throw std::system_error(status.error().io_error()->code);
  reaped_ = true;
  wait_status_ = status->wait_status;
}

// The stop blocks, so it runs on the blocking pool while the run waits for
// it as it waited for a timer before. An abort of the awaiting run reaches
// the blocking wait and ends it at once (nothing more is sent): the run then
// ends as an abandoned run does, killing the child. (Asio lets go of the
// handler in the slot once the pool's work has completed.)
runtime::Awaitable<void> Child::stop_off_runtime(std::chrono::steady_clock::duration grace) {
  auto abandon = std::make_shared<std::stop_source>();
  const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  asio::cancellation_slot slot = state.slot();
  if (slot.is_connected()) {
    slot.assign([abandon](asio::cancellation_type) { abandon->request_stop(); });
  }
  const base::ChildStop stop{SIGTERM, base::StopTarget::kGroup,
                             std::chrono::ceil<std::chrono::milliseconds>(grace),
                             base::GroupKill::kAfterGrace};
  auto work = [this, stop, abandoned = abandon->get_token()] {
    (void)base::stop_child(
        pid_, stop, [this](int signal) { signal_group(signal); }, abandoned);
  };
  auto stopping = runtime::default_blocking_pool().run(std::move(work));
  co_await std::move(stopping);
}

runtime::Awaitable<RunResult> Child::collect() {
  using namespace asio::experimental::awaitable_operators;
  try {
    auto out = read_to_end(out_, output_limit_);
    auto err = read_to_end(err_, output_limit_);
    auto status = read_status();
    auto exit_report = read_to_end(exit_report_, kReportLimit);
    auto all = std::move(out) && std::move(err) && std::move(status) && std::move(exit_report);
    auto [stdout_bytes, stderr_bytes, status_report, exit_report_bytes] = co_await std::move(all);
    co_await wait_exit();
    co_return ProcessOutput{wait_status_, std::move(stdout_bytes), std::move(stderr_bytes),
                            std::move(status_report), std::move(exit_report_bytes)};
  } catch (const std::system_error& failure) {
    co_return std::unexpected(system_failure(failure.code()));
  }
}

// The child's output (or the failure to collect it), or nothing when the
// token fired first. Looks at the token again after the child completed: a
// stop in the same wake-up wins.
runtime::Awaitable<std::optional<RunResult>> output_unless_stopped(
    Child& child, const runtime::CancellationToken& token) {
  using namespace asio::experimental::awaitable_operators;
  if (token.is_cancelled()) co_return std::nullopt;
  auto stop = token.cancelled();
  auto done = child.collect();
  auto first = std::move(stop) || std::move(done);
  auto winner = co_await std::move(first);
  if (winner.index() == 0 || token.is_cancelled()) co_return std::nullopt;
  co_return std::move(std::get<1>(winner));
}

// Stops the command as the user's stop asks (see run_process): SIGTERM to
// its process group, up to `kill_grace` for the launcher to exit, SIGKILL
// to the group only when the grace ran out; then the launcher is reaped and
// a sandbox reported too late to be signalled is killed. A child reaped
// already is not waited for (its id may be another's by now): its sandbox's
// group, if known, still gets SIGTERM.
runtime::Awaitable<void> stop_command(Child& child,
                                      std::chrono::steady_clock::duration kill_grace) {
  if (child.reaped()) {
    child.signal_group(SIGTERM);
  } else {
    co_await child.stop_off_runtime(kill_grace);
  }
  co_await child.wait_exit();
  child.kill_unsignalled_sandbox();
}

runtime::Awaitable<RunResult> run_on_strand(ProcessCommand command,
                                            runtime::CancellationToken token,
                                            std::chrono::steady_clock::duration kill_grace) {
  if (token.is_cancelled()) co_return std::unexpected(run_stopped());
  auto started = Child::start(co_await asio::this_coro::executor, command);
  if (!started) co_return std::unexpected(system_failure(started.error()));
  Child& child = **started;
  try {
    auto output = co_await output_unless_stopped(child, token);
    if (output) co_return std::move(*output);
    co_await stop_command(child, kill_grace);
  } catch (const std::system_error& failure) {
    co_return std::unexpected(system_failure(failure.code()));
  }
  co_return std::unexpected(run_stopped());
}

}  // namespace

base::Error run_stopped() {
  return base::Error::with_text(base::Error::Kind::Canceled, "the run was stopped");
}

// The run goes on a strand of its own: a race's loser is cancelled while the
// winner's completion runs, and both touch the same child.
runtime::Awaitable<RunResult> run_process(ProcessCommand command, runtime::CancellationToken token,
                                          std::chrono::steady_clock::duration kill_grace) {
  auto run = run_on_strand(std::move(command), std::move(token), kill_grace);
  auto on_strand = runtime::on_own_strand(std::move(run));
  auto result = co_await std::move(on_strand);
  co_return result;
}

RunResult run_process_blocking(ProcessCommand command) {
  asio::io_context context;
  auto run = run_on_strand(std::move(command), runtime::CancellationToken(),
                           std::chrono::milliseconds(100));
  auto result = asio::co_spawn(context, std::move(run), asio::use_future);
  context.run();
  return result.get();
}

}  // namespace tavolen::sandboxing
