#pragma once

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <utility>

#include "runtime/executor.h"
#include "runtime/task_strand.h"

namespace tavolen::runtime {

// Awaits `work` on a strand of its own, made from the caller's executor (see
// task_strand). A race (`a || b`) runs this way so that the loser's
// cancellation never runs at the same time as the winner's completion on
// another thread.
//
// A stop of the caller reaches `work` as it would through a plain co_spawn,
// with one difference that keeps it sound. Asio's own forwarding posts the
// stop to the strand with a pointer into the spawn's state; when the work
// ends first, the caller resumes and frees that state before the posted stop
// runs. Here the stop goes through a signal that each posted stop keeps
// alive, and it reaches the spawn's state on the strand itself, where the
// work's end cannot overtake it.
template <class T>
Awaitable<T> on_own_strand(Awaitable<T> work) {
  namespace asio = boost::asio;
  auto strand = task_strand(co_await asio::this_coro::executor);
  auto signal = std::make_shared<asio::cancellation_signal>();
  asio::cancellation_state caller = co_await asio::this_coro::cancellation_state;
  auto caller_slot = caller.slot();
  if (caller_slot.is_connected()) {
    caller_slot.assign([signal, strand](asio::cancellation_type type) {
      asio::dispatch(strand, [signal, type] { signal->emit(type); });
    });
  }
  auto spawned = asio::co_spawn(strand, std::move(work),
                                asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable));
  co_return co_await std::move(spawned);
}

}  // namespace tavolen::runtime
