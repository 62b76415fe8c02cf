#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <utility>

#include "base/log.h"
#include "core/turns/turn_loop.h"
#include "protocol/threads/turn_event.h"
#include "runtime/mpsc.h"
#include "runtime/task.h"

namespace tavolen::core::turn_runner {

// The loop may run this many events ahead of the relay before it waits.
inline constexpr std::size_t kTurnEventCapacity = 128;

// Runs one turn's task loop as a task of its own, its events going into a
// channel made here, and hands each event, in order, to `relay` until the
// loop lets go of the channel; then waits for the loop to end. A loop that
// ends without finishing is logged as `failure_line` and its error: what it
// reported before still stands.
template <class Relay>
runtime::Awaitable<void> relay_turn_loop(turns::TurnLoop loop, turns::TurnRequest request,
                                         Relay& relay, std::string failure_line) {
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  auto [events, received] = runtime::channel<protocol::TurnEvent>(executor, kTurnEventCapacity);
  request.events = std::move(events);
  auto looping = loop(std::move(request));
  runtime::Task<void> running = runtime::spawn(executor, std::move(looping));
  for (;;) {
    auto next = received.recv();
    auto event = co_await std::move(next);
    if (!event) break;
    auto relaying = relay.relay(std::move(*event));
    co_await std::move(relaying);
  }
  try {
    auto joining = running.join();
    (void)co_await std::move(joining);
  } catch (const std::exception& failure) {
    base::log().warn("{} error={}", failure_line, failure.what());
  }
}

}  // namespace tavolen::core::turn_runner
