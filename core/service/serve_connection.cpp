#include "core/service/serve_connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/log.h"
#include "core/service/early_handshake.h"
#include "runtime/blocking_pool.h"
#include "runtime/deferred_work.h"
#include "runtime/task.h"

namespace tavolen::core::service {

namespace {

using jsonrpc::JsonRpcNotification;
using jsonrpc::JsonRpcRequest;
using runtime::Awaitable;

// Resumes once the boot's upkeep has run: waits for the run started in the
// background, else runs it on the blocking pool.
Awaitable<void> upkeep_finished(runtime::DeferredWork& upkeep, bool started) {
  if (started) {
    auto waiting = upkeep.when_finished();
    co_await std::move(waiting);
    co_return;
  }
  auto running = upkeep.run_on(runtime::default_blocking_pool());
  co_await std::move(running);
}

// Runs the upkeep on the blocking pool once the handlers queued so far have
// run: on a runtime of one thread the writer has then sent the handshake's
// answer, so that the upkeep's thread starts after it, not before.
Awaitable<void> upkeep_after_queued_work(std::shared_ptr<runtime::DeferredWork> upkeep) {
  auto queued_work_first = boost::asio::post(boost::asio::use_awaitable);
  co_await std::move(queued_work_first);
  auto running = upkeep->run_on(runtime::default_blocking_pool());
  co_await std::move(running);
}

// How long a connection that sends nothing waits before the boot's upkeep
// starts (and the change watchers once it has run): such a client is still
// told of changes.
constexpr auto kUpkeepWhenQuiet = std::chrono::milliseconds(200);

// Starts the upkeep once the connection has been quiet for `quiet`; ends
// quietly when aborted first (the upkeep began otherwise, or the connection
// ended).
Awaitable<void> upkeep_when_quiet(std::shared_ptr<runtime::DeferredWork> upkeep,
                                  std::chrono::steady_clock::duration quiet) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, quiet);
  auto waiting = timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  const auto [error] = co_await std::move(waiting);
  if (error) co_return;
  auto running = upkeep->run_on(runtime::default_blocking_pool());
  co_await std::move(running);
}

}  // namespace

Awaitable<std::uint64_t> serve_until_closed(std::shared_ptr<const Core> core,
                                            transport::Connection& connection, ServeStart start) {
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  // Every forwarder subscribes before the first message is read, so nothing
  // published from here on is missed. Held until the loop ends: the
  // connection goes with it, so their sends would fail from then on anyway.
  auto forwarders = core->notifications.start(executor, connection.sender());
  // The boot's upkeep, when the boot left it to the connection: no message
  // but the handshake is taken before it has run. It starts in the
  // background once the handshake's answer is on its way, when another
  // message comes first, or when none comes for a while.
  const std::shared_ptr<runtime::DeferredWork> upkeep = core->upkeep;
  bool upkept = !upkeep || upkeep->finished();
  runtime::Task<void> upkeeping;
  bool upkeep_started = false;
  // Dropped (and so stopped) by the first message.
  std::optional<runtime::Task<void>> upkeep_if_quiet;
  if (!upkept && start.handshake_answered) {
    upkeeping = runtime::spawn(executor, upkeep_after_queued_work(upkeep));
    upkeep_started = true;
  } else if (!upkept) {
    upkeep_if_quiet = runtime::spawn(executor, upkeep_when_quiet(upkeep, kUpkeepWhenQuiet));
  }
  std::uint64_t requests = 0;
  // Every awaited operation is built in a named local first (the co_await
  // rule of runtime/executor.h).
  for (;;) {
    auto next = connection.recv();
    auto message = co_await std::move(next);
    if (!message) break;
    const bool handshake = is_handshake(*message);
    upkeep_if_quiet.reset();
    if (!upkept && !handshake) {
      auto finishing = upkeep_finished(*upkeep, upkeep_started);
      co_await std::move(finishing);
      upkept = true;
    }
    if (auto* request = std::get_if<JsonRpcRequest>(&*message)) {
      ++requests;
      // Exactly one reply is queued for the request, by the table's entry or
      // by the task or connection handler it hands the request to; a task
      // keeps the core alive until it has replied.
      auto routing = core->methods.serve(std::move(*request), connection.sender(), core);
      co_await std::move(routing);
    } else if (auto* notification = std::get_if<JsonRpcNotification>(&*message)) {
      auto handling =
          core->methods.notify(std::move(notification->method), std::move(notification->params));
      auto ignored = co_await std::move(handling);
      if (!ignored) base::log().debug("client notification failed: {}", ignored.error().message);
    }
    // Responses and errors from the client answer nothing the core asked.
    if (handshake && !upkept && !upkeep_started) {
      upkeeping = runtime::spawn(executor, upkeep_after_queued_work(upkeep));
      upkeep_started = true;
    }
  }
  // A connection that ends before the upkeep has run still leaves the data
  // as a whole boot does. Its forwarders go first: the change watchers wait
  // for the upkeep, and would start only to be stopped.
  forwarders.clear();
  upkeep_if_quiet.reset();
  if (!upkept) {
    auto finishing = upkeep_finished(*upkeep, upkeep_started);
    co_await std::move(finishing);
  }
  co_return requests;
}

Awaitable<void> serve_connection(std::shared_ptr<const Core> core,
                                 transport::Connection connection) {
  auto serving = serve_until_closed(std::move(core), connection);
  co_await std::move(serving);
}

}  // namespace tavolen::core::service
