/*
 * Checks the gate from both ends: as the server that asks and as the user who answers. Some tests
 * call `register_request` and `respond` directly and look at the waiter with `try_recv`; others
 * run the whole `request` coroutine on a runtime, with `answer_next` or `answer_each` playing the
 * user. `exchange` joins the two sides for one request, `ask_and_answer` for a series. Listeners
 * subscribe before the request starts, since a receiver hears only later announcements.
 */
#include "core/mcp/elicitation_gate.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "runtime/runtime.h"
#include "runtime/task.h"

namespace tavolen::core::mcp {
namespace {

using namespace boost::asio::experimental::awaitable_operators;
using nlohmann::json;
using runtime::Awaitable;

// The default server matters: two forms made with defaults come from "files", so on one gate the
// second is refused while the first waits.
ElicitationRequest form(std::string message, json schema = json{{"type", "object"}},
                        std::string server = "files") {
  return {std::move(message), elicitation_mode::Form{std::move(schema)}, std::move(server)};
}

ElicitationRequest url(std::string address, std::optional<std::string> id,
                       std::string server = "web") {
  return {"Open this page", elicitation_mode::Url{std::move(address), std::move(id)},
          std::move(server)};
}

// Plays the user: waits for the next announcement and answers it.
Awaitable<ElicitationRequestedParams> answer_next(
    runtime::BroadcastReceiver<ElicitationRequestedParams>& listener, ElicitationGate& gate,
    ElicitationAnswer answer, bool& delivered) {
  auto next = co_await listener.recv();
  if (!next) {
    ADD_FAILURE() << "the announcements ended before the request";
    co_return ElicitationRequestedParams{};
  }
  delivered = gate.respond(next->id, std::move(answer));
  co_return std::move(*next);
}

// A request raced against a user who answers it.
struct Exchange {
  ElicitationAnswer received_by_server;
  ElicitationRequestedParams announced;
  bool delivered = false;
};

Awaitable<Exchange> exchange(ElicitationGate& gate, ElicitationRequest request,
                             ElicitationAnswer answer) {
  auto listener = gate.subscribe();
  Exchange result;
  auto asking = gate.request(std::move(request));
  // `delivered` is written through a reference into `result`, which lives in this coroutine's
  // frame until both sides are done.
  auto answering = answer_next(listener, gate, std::move(answer), result.delivered);
  // `&&` waits for both sides, so the result holds the server's answer as well as the
  // announcement.
  auto both = std::move(asking) && std::move(answering);
  auto [received, announced] = co_await std::move(both);
  result.received_by_server = std::move(received);
  result.announced = std::move(announced);
  co_return result;
}

class ElicitationGateTest : public ::testing::Test {
 protected:
  runtime::Runtime runtime_{2};
};

TEST_F(ElicitationGateTest, GeneratedIdsCountUpAndUrlRequestsKeepTheirOwn) {
  ElicitationGate gate;
  const auto first = gate.register_request(form("Name?", json{{"type", "string"}}));
  const auto named = gate.register_request(url("https://login.example/x", "abc"));
  // "web" already has "abc" waiting, so this request needs another server name to be accepted.
  const auto unnamed_url =
      gate.register_request(url("https://login.example/y", std::nullopt, "web2"));
  const auto second = gate.register_request(form("Age?", json{{"type", "object"}}, "files2"));
  if (!first || !named || !unnamed_url || !second) FAIL() << "a request was refused";

  EXPECT_EQ(first->id, "elic-0");
  EXPECT_EQ(first->params,
            (ElicitationRequestedParams{"elic-0", "Name?", json{{"type", "string"}}, "files"}));
  EXPECT_EQ(named->id, "abc");
  EXPECT_EQ(named->params,
            (ElicitationRequestedParams{"abc", "Open this page",
                                        json{{"url", "https://login.example/x"}}, "web"}));
  EXPECT_EQ(unnamed_url->id, "elic-1");
  EXPECT_EQ(second->id, "elic-2") << "a server's own id does not move the counter";
  // Nothing withdraws these entries: `register_request` alone leaves that to `request`, so all
  // four stay.
  EXPECT_EQ(gate.pending(), 4u);
  EXPECT_EQ(
      to_json(named->params).dump(),
      R"({"id":"abc","message":"Open this page","schema":{"url":"https://login.example/x"},"server":"web"})");
}

TEST_F(ElicitationGateTest, TheAnswerReachesTheServerUnchanged) {
  const std::vector<ElicitationAnswer> answers = {
      {ElicitationAction::Accept, json{{"name", "x"}}},
      {ElicitationAction::Cancel, std::nullopt},
      {ElicitationAction::Decline, json("because")},
  };
  for (const auto& answer : answers) {
    // A new gate each time starts the counter at zero, so every round expects "elic-0".
    ElicitationGate gate;
    const Exchange done = runtime_.block_on(exchange(gate, form("Name?"), answer));
    EXPECT_TRUE(done.delivered);
    EXPECT_EQ(done.received_by_server, answer) << wire_text(answer.action);
    EXPECT_EQ(done.announced,
              (ElicitationRequestedParams{"elic-0", "Name?", json{{"type", "object"}}, "files"}));
    EXPECT_EQ(gate.pending(), 0u);
  }
}

TEST_F(ElicitationGateTest, AnswersForIdsThatAreNotPendingAreNotDelivered) {
  ElicitationGate gate;
  EXPECT_FALSE(gate.respond("elic-0", {ElicitationAction::Accept, std::nullopt}));

  auto registration = gate.register_request(form("Name?"));
  if (!registration) FAIL() << "the request was refused";
  EXPECT_TRUE(gate.respond("elic-0", {ElicitationAction::Accept, json{{"n", 1}}}));
  // The first answer removed the entry, so the second finds none and cannot overwrite what the
  // waiter holds.
  EXPECT_FALSE(gate.respond("elic-0", {ElicitationAction::Decline, std::nullopt}));
  EXPECT_EQ(registration->waiter.try_recv(),
            (ElicitationAnswer{ElicitationAction::Accept, json{{"n", 1}}}));

  // A waiter that stopped listening loses the answer and its entry.
  auto gone = gate.register_request(form("Again?"));
  if (!gone) FAIL() << "the request was refused";
  // Replacing the receiver drops the old one; `respond` still erases the entry before its send
  // fails, which is why nothing is pending below.
  gone->waiter = {};
  EXPECT_FALSE(gate.respond(gone->id, ElicitationAnswer::decline()));
  EXPECT_EQ(gate.pending(), 0u);
}

TEST_F(ElicitationGateTest, NoAnswerInTimeIsADeclineAndALateAnswerIsNotDelivered) {
  // The 20 ms wait runs out because nobody answers; the listener only keeps the announcement so
  // that its id can be tried afterwards.
  ElicitationGate gate(std::chrono::milliseconds(20));
  auto listener = gate.subscribe();
  const ElicitationAnswer answer = runtime_.block_on(gate.request(form("Name?")));
  EXPECT_EQ(answer, ElicitationAnswer::decline());
  EXPECT_EQ(gate.pending(), 0u);

  const auto announced = listener.try_recv();
  if (!announced) FAIL() << "the request was not announced before the wait";
  EXPECT_FALSE(gate.respond(announced->id, {ElicitationAction::Accept, json{{"name", "x"}}}));
}

TEST_F(ElicitationGateTest, TheDefaultWaitIsTwoMinutes) {
  EXPECT_EQ(ElicitationGate::kDefaultAnswerWait, std::chrono::seconds(120));
}

TEST_F(ElicitationGateTest, AnIdThatIsPendingCannotBeTakenByAnotherRequest) {
  ElicitationGate gate;
  auto listener = gate.subscribe();
  auto first = gate.register_request(url("https://a.example/", "shared"));
  if (!first) FAIL() << "the request was refused";

  // The server is "other", so it is the shared id that refuses this, not the limit of one request
  // per server.
  EXPECT_FALSE(gate.register_request(url("https://b.example/", "shared", "other")).has_value());
  const ElicitationAnswer refused =
      runtime_.block_on(gate.request(url("https://b.example/", "shared", "other")));
  EXPECT_EQ(refused, ElicitationAnswer::decline());
  EXPECT_FALSE(listener.try_recv().has_value()) << "a refused request is not announced";

  // The first request is untouched and still answerable.
  EXPECT_EQ(gate.pending(), 1u);
  EXPECT_TRUE(gate.respond("shared", {ElicitationAction::Accept, std::nullopt}));
  // `try_recv` does not wait: `respond` has already sent the answer when it returns.
  EXPECT_EQ(first->waiter.try_recv(), (ElicitationAnswer{ElicitationAction::Accept, std::nullopt}));

  // Answered, the id is free again.
  EXPECT_TRUE(gate.register_request(url("https://b.example/", "shared")).has_value());
}

TEST_F(ElicitationGateTest, AGeneratedIdSkipsOneAServerIsUsing) {
  ElicitationGate gate;
  // Registered first, so "elic-0" is taken before the counter, still at zero, hands it out.
  auto squatter = gate.register_request(url("https://a.example/", "elic-0", "squatter"));
  auto generated = gate.register_request(form("Name?"));
  if (!squatter || !generated) FAIL() << "a request was refused";
  EXPECT_EQ(generated->id, "elic-1");
  EXPECT_TRUE(gate.respond("elic-1", ElicitationAnswer::decline()));
  EXPECT_EQ(squatter->waiter.try_recv(), std::nullopt) << "the other request still waits";
}

// A server with a request pending cannot pose another: the second is
// declined at once and never announced, while other servers still ask. Once
// the first is answered the server may ask again.
TEST_F(ElicitationGateTest, EachServerHasOneRequestPendingAtATime) {
  ElicitationGate gate;
  auto listener = gate.subscribe();
  auto first = gate.register_request(form("Name?"));
  if (!first) FAIL() << "the request was refused";
  // Refused at registration, so this returns at once rather than after the default wait of 120
  // seconds.
  EXPECT_EQ(runtime_.block_on(gate.request(form("Password?"))), ElicitationAnswer::decline());
  // An id of its own does not help: the check on the server comes before the one on the id.
  EXPECT_FALSE(gate.register_request(url("https://a.example/", "own-id", "files")).has_value());
  EXPECT_FALSE(listener.try_recv().has_value()) << "a refused request is not announced";

  auto other = gate.register_request(form("Name?", json{{"type", "object"}}, "calendar"));
  if (!other) FAIL() << "the other server's request was refused";
  EXPECT_EQ(other->params.server, "calendar");
  EXPECT_EQ(gate.pending(), 2u);

  // Answering takes the entry out of the gate, and with it the claim of "files".
  EXPECT_TRUE(gate.respond(first->id, ElicitationAnswer::decline()));
  EXPECT_TRUE(gate.register_request(form("Again?")).has_value());
}

// Drops the received value, so that `block_on` serves purely as a wait.
Awaitable<void> next_announcement(
    runtime::BroadcastReceiver<ElicitationRequestedParams>& listener) {
  co_await listener.recv();
}

TEST_F(ElicitationGateTest, AnAbortedRequestWithdrawsItsEntry) {
  ElicitationGate gate;
  auto listener = gate.subscribe();
  auto task = runtime::spawn(runtime_.executor(), gate.request(form("Name?")));
  // The announcement follows the registration, so once it arrives the entry is in place and the
  // abort hits a registered request.
  runtime_.block_on(next_announcement(listener));
  EXPECT_EQ(gate.pending(), 1u);
  task.abort();
  // The entry is withdrawn as the aborted coroutine unwinds, so the count is read only after the
  // join.
  const bool finished = runtime_.block_on(task.join()).has_value();
  EXPECT_FALSE(finished) << "aborted";
  EXPECT_EQ(gate.pending(), 0u);
}

// Each request waits for its answer before the next starts, so the one server never has two
// pending and none is refused. On a new gate the ids follow the loop: "elic-0" for i = 0.
Awaitable<void> ask_in_turn(ElicitationGate& gate, int count) {
  for (int i = 0; i < count; ++i) {
    auto asked = gate.request(form("Q" + std::to_string(i)));
    co_await std::move(asked);
  }
}

// Counts announcements rather than waiting for the end of the channel, which stays open as long as
// the gate lives.
Awaitable<void> answer_each(runtime::BroadcastReceiver<ElicitationRequestedParams>& listener,
                            ElicitationGate& gate, int count) {
  for (int i = 0; i < count; ++i) {
    auto next = co_await listener.recv();
    if (!next) {
      ADD_FAILURE() << "the announcements ended after " << i << " requests";
      co_return;
    }
    gate.respond(next->id, ElicitationAnswer::decline());
  }
}

Awaitable<void> ask_and_answer(ElicitationGate& gate,
                               runtime::BroadcastReceiver<ElicitationRequestedParams>& listener,
                               int count) {
  auto asking = ask_in_turn(gate, count);
  auto replying = answer_each(listener, gate, count);
  // Run together because neither can finish alone: the asker needs the answers, the replier the
  // announcements.
  auto both = std::move(asking) && std::move(replying);
  co_await std::move(both);
}

TEST_F(ElicitationGateTest, ALaggingListenerLosesTheOldestAnnouncements) {
  ElicitationGate gate;
  auto lagging = gate.subscribe();
  auto answering = gate.subscribe();
  // `lagging` reads nothing during the 70 exchanges, while `answering` keeps up and supplies the
  // answers.
  runtime_.block_on(ask_and_answer(gate, answering, 70));

  std::vector<std::string> heard;
  while (auto next = lagging.try_recv()) heard.push_back(next->id);
  ASSERT_EQ(heard.size(), ElicitationGate::kAnnouncementCapacity);
  // 70 announcements into 64 places lose 70 - 64 = 6, "elic-0" to "elic-5", so the oldest left is
  // "elic-6".
  EXPECT_EQ(heard.front(), "elic-6");
  EXPECT_EQ(heard.back(), "elic-69");
  EXPECT_EQ(lagging.lost(), 6u);
}

TEST(ElicitationAction, WireTexts) {
  for (auto action :
       {ElicitationAction::Accept, ElicitationAction::Decline, ElicitationAction::Cancel}) {
    // Out to the wire word and back gives the same action for all three.
    EXPECT_EQ(elicitation_action_from_wire(wire_text(action)), action);
  }
  EXPECT_STREQ(wire_text(ElicitationAction::Accept), "accept");
  // The match is case-sensitive and takes no synonyms.
  EXPECT_EQ(elicitation_action_from_wire("Accept"), std::nullopt);
  EXPECT_EQ(elicitation_action_from_wire("approve"), std::nullopt);
  EXPECT_EQ(elicitation_action_from_wire(""), std::nullopt);
}

}  // namespace
}  // namespace tavolen::core::mcp
