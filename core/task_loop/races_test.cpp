/*
 * Checks who wins when an approval decision, a model stream, a tool dispatch or a pause meets a
 * stop. Several tests make both sides ready before the wait starts, so the result shows the order
 * and not the timing. Others spawn the wait on the runtime, so that the test thread can resolve or
 * cancel it meanwhile. The last test covers the setting for how long a headless approval waits.
 */
#include "core/task_loop/races.h"

#include <gtest/gtest.h>

#include "core/task_loop/tool_use_step.h"
#include "core/testing/db_fixture.h"
#include "protocol/id_literals.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace tavolen::core::task_loop {
namespace {

using namespace std::chrono_literals;
using Kind = ApprovalWait::Kind;
using nlohmann::json;
using namespace protocol::id_literals;

class RacesTest : public ::testing::Test {
 protected:
  // Blocks the test thread until the wait has ended. Tests that pass {} as the token have no way
  // to stop it, so only the decision, the time-out or a closed channel can end the wait.
  ApprovalWait wait(tools::ApprovalWaiter waiter, runtime::CancellationToken token,
                    std::optional<std::chrono::steady_clock::duration> timeout) {
    return runtime_.block_on(await_approval_decision(std::move(waiter), std::move(token), timeout));
  }

  runtime::Runtime runtime_{2};
  tools::ApprovalGate gate_;
};

TEST_F(RacesTest, AStopBeatsADecisionThatIsAlsoReady) {
  runtime::CancellationToken token;
  auto waiter = gate_.register_call("agent:root"_agent, "call-1");
  ASSERT_TRUE(gate_.resolve(std::nullopt, "call-1", tools::approval::Approve{}));
  // The decision is already there when the token fires, and the hour keeps the time-out out of
  // play, so Canceled can only come from the order.
  token.cancel();
  EXPECT_EQ(wait(std::move(waiter), token, 1h).kind, Kind::Canceled);
}

TEST_F(RacesTest, TheDecisionBeatsATimeOutAndAClosedChannelIsItsOwnEnd) {
  auto waiter = gate_.register_call("agent:root"_agent, "call-1");
  ASSERT_TRUE(gate_.resolve(std::nullopt, "call-1", tools::approval::Decline{"no"}));
  // A time-out of zero has run out as soon as the wait begins. If the timer completes first, the
  // waiter is asked once more and the decision still wins.
  const auto decided = wait(std::move(waiter), {}, 0ms);
  ASSERT_EQ(decided.kind, Kind::Decided);
  EXPECT_EQ(decided.decision, tools::ApprovalDecision(tools::approval::Decline{"no"}));

  auto withdrawn = gate_.register_call("agent:root"_agent, "call-2");
  // Withdrawing the call closes its channel without a decision. That is kept apart from Canceled,
  // which stands for a fired token.
  gate_.cancel("agent:root"_agent, "call-2");
  EXPECT_EQ(wait(std::move(withdrawn), {}, std::nullopt).kind, Kind::ChannelClosed);

  auto unanswered = gate_.register_call("agent:root"_agent, "call-3");
  EXPECT_EQ(wait(std::move(unanswered), {}, 20ms).kind, Kind::TimedOut);
}

TEST_F(RacesTest, WithoutATimeOutTheWaitEndsOnlyByDecisionOrStop) {
  runtime::CancellationToken token;
  auto waiter = gate_.register_call("agent:root"_agent, "call-1");
  auto waiting = runtime::spawn(runtime_.executor(),
                                await_approval_decision(std::move(waiter), token, std::nullopt));
  // Resolving succeeds only while the call still waits: nothing timed it out.
  while (gate_.pending() != 1) std::this_thread::yield();
  ASSERT_TRUE(gate_.resolve("agent:root"_agent, "call-1",
                            tools::approval::Approve{json{{"path", "edited.md"}}}));
  const auto result = runtime_.block_on(waiting.join());
  // The join result is empty when the task ended without a value.
  if (!result) FAIL() << "the wait was dropped";
  ASSERT_EQ(result->kind, Kind::Decided);
  if (!result->decision) FAIL() << "a decided wait carries its decision";
  EXPECT_EQ(std::get<tools::approval::Approve>(*result->decision).edited_input,
            json({{"path", "edited.md"}}));

  auto second = gate_.register_call("agent:root"_agent, "call-2");
  auto stopped = runtime::spawn(runtime_.executor(),
                                await_approval_decision(std::move(second), token, std::nullopt));
  // The stop may come before or after the spawned wait has started. Both give Canceled, as the
  // token is checked before the race as well as within it.
  token.cancel();
  const auto stop = runtime_.block_on(stopped.join());
  EXPECT_TRUE(stop && stop->kind == Kind::Canceled);
}

TEST_F(RacesTest, AModelStreamStopsBeforeAReadyEvent) {
  auto stream = model_client::ModelEventStream::from_items({model_client::event::TextDelta{"hi"}});
  runtime::CancellationToken token;
  // With the token fired first, the call returns before it looks at the queued item.
  token.cancel();
  const auto step = runtime_.block_on(race_model_stream_with_cancel(stream, token));
  EXPECT_TRUE(step.canceled);

  auto open = model_client::ModelEventStream::from_items({model_client::event::TextDelta{"hi"}});
  const auto first = runtime_.block_on(race_model_stream_with_cancel(open, {}));
  ASSERT_FALSE(first.canceled);
  if (!first.item) FAIL() << "the stream's item was not taken";
  // The first dereference opens the optional, the second the result inside it, which could also
  // hold a stream error.
  EXPECT_EQ(**first.item, model_client::ModelEvent(model_client::event::TextDelta{"hi"}));
  // The single item is used up, so this is the end of the stream: no item, but not canceled
  // either.
  const auto end = runtime_.block_on(race_model_stream_with_cancel(open, {}));
  EXPECT_FALSE(end.canceled);
  EXPECT_FALSE(end.item);
}

TEST_F(RacesTest, AModelStreamBacklogIsTakenInOrderAndAStopCutsIt) {
  using model_client::event::TextDelta;
  auto backlog =
      model_client::ModelEventStream::from_items({TextDelta{"a"}, TextDelta{"b"}, TextDelta{"c"}});
  runtime::CancellationToken token;
  for (const char* expected : {"a", "b"}) {
    const auto step = runtime_.block_on(race_model_stream_with_cancel(backlog, token));
    ASSERT_FALSE(step.canceled);
    if (!step.item) FAIL() << "no item for " << expected;
    EXPECT_EQ(**step.item, model_client::ModelEvent(TextDelta{expected}));
  }
  // "c" is still queued here. The token is checked before the queue, so the item is not handed
  // out.
  token.cancel();
  EXPECT_TRUE(runtime_.block_on(race_model_stream_with_cancel(backlog, token)).canceled)
      << "an item waiting in the queue does not outrun the stop";

  // A stream whose items have yet to come still ends at the stop.
  auto [sender, receiver] =
      runtime::channel<model_client::detail::TransferMessage>(runtime::Executor{}, 4);
  // The sender stays in scope without sending, so the stream has no item and does not end. Only
  // the stop can finish this wait.
  model_client::ModelEventStream quiet(std::move(receiver), http::HttpTransfer());
  runtime::CancellationToken later;
  auto waiting = runtime::spawn(runtime_.executor(), race_model_stream_with_cancel(quiet, later));
  later.cancel();
  const auto quiet_step = runtime_.block_on(waiting.join());
  EXPECT_TRUE(quiet_step && quiet_step->canceled);
}

TEST_F(RacesTest, DispatchAndPauseEndAtTheStop) {
  runtime::CancellationToken fired;
  fired.cancel();
  // The coroutine body does not run until it is awaited. Calling never_run() only creates it, and
  // the check for a fired token returns before awaiting it.
  auto never_run = []() -> runtime::Awaitable<tools::DispatchOutcome> {
    ADD_FAILURE() << "a stopped dispatch must not start";
    co_return tools::Failed{"ran"};
  };
  EXPECT_FALSE(runtime_.block_on(race_dispatch_with_cancel(never_run(), fired)));

  runtime::CancellationToken token;
  auto pause = runtime::spawn(runtime_.executor(), race_sleep_with_cancel(1h, token));
  token.cancel();
  // The outer optional comes from the join; the false inside says that the pause was stopped and
  // did not run out.
  EXPECT_EQ(runtime_.block_on(pause.join()), std::optional<bool>(false));
  EXPECT_TRUE(runtime_.block_on(race_sleep_with_cancel(1ms, {})));
}

class TimeoutSettingTest : public storage::testing_support::FreshDbTest {};

TEST_F(TimeoutSettingTest, OnlyANonNegativeIntegerIsTaken) {
  EXPECT_EQ(headless_approval_timeout_secs(std::nullopt), 300u);
  const config::Config config(*db_);
  EXPECT_EQ(headless_approval_timeout_secs(config), 300u) << "absent";
  // Zero is a value of its own and does not mean unset. A number in a string, a negative, a
  // fraction and null all fall back to 300, just like an absent setting.
  const std::vector<std::pair<json, std::uint64_t>> cases = {
      {json(2), 2},    {json(0), 0},     {json("2"), 300},
      {json(-1), 300}, {json(1.5), 300}, {json(nullptr), 300}};
  for (const auto& [stored, secs] : cases) {
    ASSERT_TRUE(config.set("headless_approval_timeout_secs", stored));
    EXPECT_EQ(headless_approval_timeout_secs(config), secs) << stored.dump();
  }
}

}  // namespace
}  // namespace tavolen::core::task_loop
