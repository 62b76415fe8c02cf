#include "runtime/own_strand.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <optional>

#include "runtime/cancellation_token.h"

namespace tavolen::runtime {
namespace {

namespace asio = boost::asio;

// Gives 7 once the token fires; stopped, it ends by an exception.
Awaitable<int> seven_when_fired(CancellationToken token) {
  auto fired = token.cancelled();
  co_await std::move(fired);
  co_return 7;
}

Awaitable<void> keep_result(CancellationToken token, std::optional<int>* result) {
  auto work = on_own_strand(seven_when_fired(std::move(token)));
  *result = co_await std::move(work);
}

// Stops the spawned caller with a terminal cancellation.
struct Caller {
  asio::io_context io;
  asio::cancellation_signal stop;
  CancellationToken work_may_end;
  std::optional<int> result;
  bool ended = false;

  void start() {
    asio::co_spawn(io, keep_result(work_may_end, &result),
                   asio::bind_cancellation_slot(
                       stop.slot(), [this](const std::exception_ptr&) { ended = true; }));
    io.poll();  // up to the work's wait
  }
};

TEST(OnOwnStrand, GivesTheWorksResult) {
  Caller caller;
  caller.start();
  caller.work_may_end.cancel();
  caller.io.run();
  EXPECT_TRUE(caller.ended);
  EXPECT_EQ(caller.result, 7);
}

TEST(OnOwnStrand, ACallersStopReachesTheWork) {
  Caller caller;
  caller.start();
  ASSERT_FALSE(caller.ended);
  caller.stop.emit(asio::cancellation_type::terminal);
  caller.io.run();  // would never end if the stop did not end the wait
  EXPECT_TRUE(caller.ended);
  EXPECT_FALSE(caller.result);
}

// The work's wake-up is queued on the strand just before the caller's stop:
// the work ends and the caller resumes and finishes before the stop runs.
// The stop must then find nothing freed (AddressSanitizer shows it).
TEST(OnOwnStrand, AStopQueuedBehindTheWorksEndTouchesNothingFreed) {
  Caller caller;
  caller.start();
  asio::post(caller.io, [&] {
    caller.work_may_end.cancel();  // queues the work's wake-up on its strand
    caller.stop.emit(asio::cancellation_type::terminal);
  });
  caller.io.run();
  EXPECT_TRUE(caller.ended);
  EXPECT_EQ(caller.result, 7);
}

}  // namespace
}  // namespace tavolen::runtime
