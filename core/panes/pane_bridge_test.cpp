/*
 * Plays both ends of the pane bridge in one process: a spawned task makes the call while the test
 * takes the published command off a subscription and answers it, through `resolve` or through the
 * request handler. The subscription has to exist before the call, since a call without a receiver
 * fails at once. The bridges are built fresh, so their ids start at 1 and the exact command text
 * can be compared. Several tests also check that no pending slot stays behind once a call was
 * refused, answered or timed out.
 */
#include "core/panes/pane_bridge.h"

#include <gtest/gtest.h>

#include <chrono>

#include "runtime/runtime.h"
#include "runtime/task.h"

namespace tavolen::core::panes {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using runtime::Awaitable;

// Awaited operations are built in named locals: g++ 12 can destroy a
// temporary inside a co_await operand twice.
Awaitable<PaneAnswer> call(PaneBridge& bridge, std::string action, json args,
                           std::optional<std::string> group = std::nullopt) {
  auto calling = bridge.call(std::move(action), std::move(args), std::move(group));
  co_return co_await std::move(calling);
}

Awaitable<std::optional<json>> next_command(runtime::BroadcastReceiver<json>& commands) {
  auto receiving = commands.recv();
  co_return co_await std::move(receiving);
}

// Calls, waits for the command to be published, answers it with `answer`
// (through `resolve`) and gives the command and what the call returned.
struct Exchange {
  json command;
  PaneAnswer answer;
};
Awaitable<Exchange> call_and_answer(runtime::Executor executor, PaneBridge& bridge,
                                    std::string action, json args, std::optional<std::string> group,
                                    std::function<void(PaneBridge&, std::uint64_t)> answer) {
  // Subscribed before the call is spawned: the spawned task may start at once, and without a
  // receiver it would fail and publish nothing for the next step to take.
  auto commands = bridge.subscribe();
  auto task =
      runtime::spawn(executor, call(bridge, std::move(action), std::move(args), std::move(group)));
  auto command = co_await next_command(commands);
  if (!command) {
    ADD_FAILURE() << "no command was published";
    co_return Exchange{};
  }
  // The id is read from the command, so the helper also works on a bridge that has already handed
  // out ids. The answer is given before the join: the call ends only when its slot is resolved or
  // its timeout passes, so joining first would wait out the timeout.
  answer(bridge, (*command)["id"].get<std::uint64_t>());
  auto joined = task.join();
  auto result = co_await std::move(joined);
  if (!result) {
    ADD_FAILURE() << "the call was aborted";
    co_return Exchange{*command, {}};
  }
  co_return Exchange{*command, std::move(*result)};
}

// The params of "browser/commandResult" as the method table reads them;
// their lenient read never fails.
protocol::BrowserCommandResultParams command_result_of(const json& params) {
  return jsonrpc::read_params_by_rule<protocol::BrowserCommandResultParams>(params).value();
}

TEST(PaneBridgeTest, WithoutAConnectionACallFailsAtOnceAndLeavesNothing) {
  runtime::Runtime runtime(2);
  PaneBridge bridge(runtime.executor());
  const auto answer = runtime.block_on(call(bridge, "navigate", json{{"url", "x"}}));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(),
            Error::internal("the embedded browser isn't open — open the Browser tab"));
  EXPECT_EQ(bridge.pending_count(), 0u);
}

TEST(PaneBridgeTest, CommandsCarryIncreasingIdsFailedCallsIncluded) {
  runtime::Runtime runtime(2);
  PaneBridge bridge(runtime.executor());
  // No receiver: id 1, failed.
  EXPECT_FALSE(runtime.block_on(call(bridge, "navigate", json())).has_value());
  const auto exchange = runtime.block_on(
      call_and_answer(runtime.executor(), bridge, "terminal_open", json{{"cwd", "/w"}},
                      std::nullopt, [](PaneBridge& b, std::uint64_t id) {
                        // The number is 2^48, more than 32 bits hold, so a narrowing on the way
                        // back to the caller would show in the comparison below.
                        b.resolve(id, json{{"id", 281474976710656ull}});
                      }));
  // Keys come out sorted by name, as nlohmann::json keeps its objects, so the text can be compared
  // as a whole. An absent group leaves no key at all, and the id is 2 because the failed call
  // above used up 1.
  EXPECT_EQ(exchange.command.dump(), R"({"action":"terminal_open","args":{"cwd":"/w"},"id":2})");
  ASSERT_TRUE(exchange.answer.has_value());
  // The outer parentheses keep the commas inside the braces from being taken as further macro
  // arguments.
  EXPECT_EQ(*exchange.answer, (json{{"id", 281474976710656ull}}));
  EXPECT_EQ(bridge.pending_count(), 0u);
}

TEST(PaneBridgeTest, GroupAndNullArgsArePassedAsGiven) {
  runtime::Runtime runtime(2);
  PaneBridge bridge(runtime.executor());
  const auto exchange =
      runtime.block_on(call_and_answer(runtime.executor(), bridge, "read", json(),
                                       "agent:root/browser", [](PaneBridge& b, std::uint64_t id) {
                                         b.resolve(id, std::unexpected(pane_error("no tab")));
                                       }));
  // Null args are sent as an explicit null, neither left out nor turned into an empty object, and
  // the group appears only because this call gave one.
  EXPECT_EQ(exchange.command.dump(),
            R"({"action":"read","args":null,"group":"agent:root/browser","id":1})");
  ASSERT_FALSE(exchange.answer.has_value());
  EXPECT_EQ(exchange.answer.error().to_string(), "no tab");
}

TEST(PaneBridgeTest, OnlyTheFirstAnswerCounts) {
  runtime::Runtime runtime(2);
  PaneBridge bridge(runtime.executor());
  const auto exchange =
      runtime.block_on(call_and_answer(runtime.executor(), bridge, "read", json(), std::nullopt,
                                       [](PaneBridge& b, std::uint64_t id) {
                                         // The first answer takes the slot out, so the second
                                         // finds nothing to complete. The last one uses an id that
                                         // was never handed out (1 + 100 = 101) and must neither
                                         // disturb the call nor add a slot.
                                         b.resolve(id, json("first"));
                                         b.resolve(id, json("second"));
                                         b.resolve(id + 100, json("never asked"));
                                       }));
  EXPECT_EQ(exchange.answer, PaneAnswer(json("first")));
  EXPECT_EQ(bridge.pending_count(), 0u);
}

TEST(PaneBridgeTest, AnUnansweredCallTimesOutAndALateAnswerIsDropped) {
  runtime::Runtime runtime(2);
  PaneBridge bridge(runtime.executor(), 50ms);
  // Never read, but it must stay alive: without a receiver the call would fail at once with the
  // error for a closed browser instead of reaching the 50 ms timeout.
  auto commands = bridge.subscribe();
  const auto answer = runtime.block_on(call(bridge, "navigate", json()));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), Error::internal("browser command timed out"));
  EXPECT_EQ(bridge.pending_count(), 0u);
  // 1 is the first id this bridge hands out, so this is an answer to the call that has just timed
  // out.
  bridge.resolve(1, json("late"));
  EXPECT_EQ(bridge.pending_count(), 0u);
}

TEST(CommandResultRequestTest, AnswersAreReadFromTheParams) {
  struct Case {
    const char* name;
    json params;
    PaneAnswer expected;
  };
  // Success needs `ok` to be true: with `ok` missing, the data 1 is ignored and the call fails.
  // Success without data gives null. An error that is not a string, such as 5, counts as no text,
  // so the fallback text is used.
  const Case cases[] = {
      {"ok_with_data",
       {{"ok", true}, {"data", {{"url", "u"}}}, {"error", nullptr}},
       json{{"url", "u"}}},
      {"ok_without_data", {{"ok", true}}, json()},
      {"failed_with_text",
       {{"ok", false}, {"data", nullptr}, {"error", "no tab"}},
       std::unexpected(pane_error("no tab"))},
      {"failed_without_text",
       {{"ok", false}, {"error", 5}},
       std::unexpected(pane_error("browser command failed"))},
      {"ok_missing", {{"data", 1}}, std::unexpected(pane_error("browser command failed"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::Runtime runtime(2);
    PaneBridge bridge(runtime.executor());
    const auto exchange = runtime.block_on(call_and_answer(
        runtime.executor(), bridge, "read", json(), std::nullopt,
        [&](PaneBridge& b, std::uint64_t id) {
          json params = c.params;
          // The id is known only once the command is published, so it is put into a copy of the
          // case's params here.
          params["id"] = id;
          using Handled = std::expected<json, Error>;
          // The request is answered with null even when it reports a failure: the failure belongs
          // to the waiting call, not to the side that delivers it.
          EXPECT_EQ(handle_command_result(b, command_result_of(params)), Handled(json()));
        }));
    EXPECT_EQ(exchange.answer, c.expected);
  }
}

TEST(CommandResultRequestTest, TheIdMustBeANonNegativeInteger) {
  runtime::Runtime runtime(1);
  PaneBridge bridge(runtime.executor());
  // The first two params are not objects; the others lack the id or hold it as a negative number,
  // a string or a fraction.
  for (const json& params : {json(), json::array(), json{{"ok", true}}, json{{"id", -1}},
                             json{{"id", "1"}}, json{{"id", 1.5}}}) {
    SCOPED_TRACE(params.dump());
    const auto handled = handle_command_result(bridge, command_result_of(params));
    ASSERT_FALSE(handled.has_value());
    EXPECT_EQ(handled.error(), Error::invalid_params("missing id"));
  }
}

}  // namespace
}  // namespace tavolen::core::panes
