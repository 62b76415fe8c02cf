#include "tools/core_host/core_host.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <string_view>
#include <thread>
#include <vector>

#include "core/chat/chat_actor.h"
#include "core/service/build_service.h"
#include "core/service/early_handshake.h"
#include "core/service/provider_keys.h"
#include "core/service/serve_connection.h"
#include "runtime/runtime.h"
#include "runtime/sleep.h"
#include "runtime/task.h"
#include "tools/core_host/stdio_streams.h"

namespace tavolen::tools {

namespace {

using runtime::Awaitable;

// How long the host waits, once the boot's foundation stands, for a
// handshake to answer before the rest of the boot: a client that writes it
// at once (every client does) has it read by then; a quieter one is answered
// after the boot, as any other request.
constexpr std::chrono::milliseconds kEarlyHandshakeWait{20};

// Wakes the output's waiter once the drain deadline has passed.
Awaitable<void> wake_after(std::shared_ptr<OutputProgress> progress,
                           std::shared_ptr<std::atomic<bool>> expired,
                           std::chrono::milliseconds timeout) {
  auto pause = runtime::sleep_for(timeout);
  co_await std::move(pause);
  expired->store(true);
  progress->wake();
}

// The connection drops its writer the moment it is released, so replies
// still queued would be lost; wait until every reply is out (or a write
// failed, or the deadline passed), woken by each flush. Notifications are not
// counted: one written early must not stand in for a reply still to come.
Awaitable<void> wait_for_output(runtime::Executor executor,
                                std::shared_ptr<OutputProgress> progress, std::uint64_t replies,
                                std::chrono::milliseconds timeout) {
  auto expired = std::make_shared<std::atomic<bool>>(false);
  const runtime::Task<void> deadline =
      runtime::spawn(executor, wake_after(progress, expired, timeout));
  while (progress->replies_flushed() < replies && !progress->failed() && !expired->load()) {
    auto change = co_await progress->next_change();
    if (!change) break;
  }
}

Awaitable<int> serve_host(runtime::Executor executor, runtime::BlockingPool& pool,
                          HostOptions options, int input_fd, int output_fd, std::ostream& errors,
                          std::chrono::milliseconds drain_timeout) {
  core::service::BootSettings settings;
  settings.data_dir = std::move(options.data_dir);
  // The handshake is answered before the boot's upkeep, which every other
  // request still waits for.
  settings.upkeep_after_handshake = true;
  // The keys live in the data directory the host was given.
  auto model_client = core::service::provider_client_sharing_keys(
      settings, core::service::KeysPlace::kDataDirectory);
  // Every step of the boot that can fail lays the foundation: a failure is
  // reported before anything is read or answered.
  auto foundation = core::service::lay_boot_foundation(settings);
  if (!foundation) {
    errors << "tavolen: " << foundation.error().to_string() << '\n' << std::flush;
    co_return 1;
  }
  auto progress = std::make_shared<OutputProgress>();
  transport::Connection connection(executor, fd_reader(input_fd, executor, pool),
                                   fd_writer(output_fd, executor, pool, progress));
  // The client's handshake needs nothing the rest of the boot makes: it is
  // answered first, and the rest is built while the client reads it.
  settings.connection_began = core::change_watch::ChangeStamp::now();
  auto answering = core::service::answer_early_handshake(
      connection, core::service::boot_identity(settings), kEarlyHandshakeWait);
  const bool answered = co_await std::move(answering);
  if (answered) {
    // On the one runtime thread the writer would not run until the boot is
    // done: the answer goes out first.
    auto writing = wait_for_output(executor, progress, 1, drain_timeout);
    co_await std::move(writing);
  }
  auto service = core::service::build_service_on(std::move(*foundation), executor,
                                                 std::move(model_client), std::move(settings));
  auto serving =
      core::service::serve_until_closed(service, connection, {.handshake_answered = answered});
  const std::uint64_t replies = co_await std::move(serving) + (answered ? 1 : 0);
  // Turns still queued or running finish (their transcripts complete)
  // before the runtime goes.
  auto winding = core::chat::wind_down_turns(service->chat(), drain_timeout);
  co_await std::move(winding);
  auto draining = wait_for_output(executor, progress, replies, drain_timeout);
  co_await std::move(draining);
  co_return 0;
}

}  // namespace

int run_core_host(const HostOptions& options, int input_fd, int output_fd, std::ostream& errors,
                  std::chrono::milliseconds drain_timeout) {
  // The host serves a single connection whose requests are taken one after
  // another. On one runtime thread the reader, the serve loop and the writer
  // hand each frame on without waking another thread: with a second thread
  // each hand-off became a futex wake-up and a thread switch, which cost
  // more than half the throughput of pipelined requests. Blocking work still
  // leaves the runtime for the pool below, as everywhere in the core. That
  // one thread is this one: a thread started for it only to be waited for
  // cost its start and a wake-up before the first answer.
  runtime::Runtime runtime{runtime::Runtime::OnCallingThread{}};
  // One thread reads the input and one writes the output; two more keep
  // either from waiting on the other's slot. The pool is declared after the
  // runtime so it is joined first: its threads post completions to the
  // runtime, which must still be there.
  runtime::BlockingPool pool(4);
  return runtime.block_on(
      serve_host(runtime.executor(), pool, options, input_fd, output_fd, errors, drain_timeout));
}

int core_host_main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
  const auto options = parse_host_options(arguments);
  if (!options) {
    std::cerr << kHostUsage << '\n';
    return 2;
  }
  // A reader that goes away must make writes fail, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  return run_core_host(*options, STDIN_FILENO, STDOUT_FILENO, std::cerr);
}

}  // namespace tavolen::tools
