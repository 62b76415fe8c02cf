#include "core/approval_queue/approval_queue.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>

#include "core/approval_queue/approval_fingerprint.h"
#include "core/testing/db_fixture.h"

namespace tavolen::core::approval_queue {
namespace {

using nlohmann::json;
using storage::testing_support::exec;
using storage::testing_support::rows;

class ApprovalQueueTest : public storage::testing_support::FreshDbTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp only leaves that function. The macro ends this one too, so
    // that db_ is not dereferenced when it was never opened.
    ASSERT_NO_FATAL_FAILURE(FreshDbTest::SetUp());
    queue_ = std::make_unique<ApprovalQueue>(*db_);
  }

  // Returns -1 on failure, after reporting it. The error text is only evaluated when the
  // expectation fails, so calling error() here does not touch a good result.
  std::int64_t submit(const json& payload, std::int64_t created_at) {
    auto id = queue_->submit_tool_call(payload, created_at);
    EXPECT_TRUE(id.has_value()) << id.error().to_string();
    return id.value_or(-1);
  }

  RespondOutcome respond(std::int64_t id, QueueDecision decision, std::int64_t at) {
    auto outcome = queue_->respond(id, std::move(decision), at);
    EXPECT_TRUE(outcome.has_value()) << outcome.error().to_string();
    // A failed call turns into a decision text that no test expects, so the comparison in the
    // caller fails as well.
    return outcome.value_or(outcome::AlreadyDecided{"<error>"});
  }

  ApprovalItem item(std::int64_t id) {
    auto found = queue_->get(id);
    EXPECT_TRUE(found.has_value()) << found.error().to_string();
    // The two checks tell a failed read from a missing row: a read error is reported by the first,
    // an absent id by this one.
    EXPECT_TRUE(found.value_or(std::nullopt).has_value()) << "no item " << id;
    return found.value_or(std::nullopt).value_or(ApprovalItem{});
  }

  std::vector<std::int64_t> listed_ids(std::optional<std::string_view> status) {
    auto items = queue_->list(status);
    EXPECT_TRUE(items.has_value()) << items.error().to_string();
    std::vector<std::int64_t> ids;
    for (const auto& i : items.value_or(std::vector<ApprovalItem>{})) ids.push_back(i.id);
    return ids;
  }

  // The members are deliberately not in alphabetical order, so the tests can see that the stored
  // text is sorted.
  const json call_ = {{"toolUseId", "tu_1"},
                      {"name", "fs_write"},
                      {"input", {{"path", "a.md"}}},
                      {"agentId", "agent:root"}};
  std::unique_ptr<ApprovalQueue> queue_;  // filled by SetUp
};

// Looks at one item in three forms: the struct from get, its JSON for clients and the raw columns.
TEST_F(ApprovalQueueTest, ANewItemIsAPendingToolCallWithoutEvidenceOrDecision) {
  const std::int64_t id = submit(call_, 1000);

  EXPECT_EQ(item(id), (ApprovalItem{id, "tool_call", call_, nullptr, 1000, "pending", std::nullopt,
                                    std::nullopt}));
  // The outer fields appear in a fixed order starting with id, while the payload's own members
  // come out sorted by name.
  EXPECT_EQ(to_json(item(id)).dump(),
            R"({"id":)" + std::to_string(id) +
                R"(,"kind":"tool_call","payload":{"agentId":"agent:root","input":{"path":"a.md"},)"
                R"("name":"fs_write","toolUseId":"tu_1"},"evidence":null,"created_at":1000,)"
                R"("status":"pending","decision":null,"decision_at":null})");
  // The helper joins the columns of a row with a bar, so the evidence shows up as the text null
  // after the payload.
  EXPECT_EQ(rows(*db_, "SELECT payload_json, evidence_json FROM approval_queue"),
            std::vector<std::string>{
                R"({"agentId":"agent:root","input":{"path":"a.md"},"name":"fs_write",)"
                R"("toolUseId":"tu_1"}|null)"});
  // The table holds one row, so the next id has none and get answers with an empty optional
  // instead of an error.
  EXPECT_EQ(queue_->get(id + 1).value(), std::nullopt);
}

// Creation times run 100, 200, 150, 50 in filing order, so a listing sorted by id instead of time
// would fail.
TEST_F(ApprovalQueueTest, ListsNewestFirstAndFiltersByStatus) {
  const auto early = submit(json{{"n", 1}}, 100);
  const auto late = submit(json{{"n", 2}}, 200);
  const auto approved = submit(json{{"n", 3}}, 150);
  const auto declined = submit(json{{"n", 4}}, 50);
  respond(approved, decision::Approve{}, 300);
  respond(declined, decision::Decline{}, 300);

  EXPECT_EQ(listed_ids("pending"), (std::vector<std::int64_t>{late, early}));
  EXPECT_EQ(listed_ids(std::nullopt), (std::vector<std::int64_t>{late, approved, early, declined}));
  EXPECT_EQ(listed_ids("approved"), std::vector<std::int64_t>{approved});
  EXPECT_EQ(listed_ids("declined"), std::vector<std::int64_t>{declined});
  EXPECT_EQ(listed_ids("nothing"), std::vector<std::int64_t>{});
}

// Each case's name is also the decision text expected in the row, so it serves as both label and
// value.
TEST_F(ApprovalQueueTest, EachDecisionRecordsItsStatusTextAndPayload) {
  struct Case {
    const char* name;
    QueueDecision decision;
    RespondOutcome expected;
    const char* status;
    json stored_payload;
  };
  const json edited =
      json::parse(R"({"toolUseId": "tu_1", "input": {"path": "b.md"}, "b": [1, 2]})");
  std::vector<Case> cases;
  cases.push_back({"approve", decision::Approve{}, outcome::Approved{call_}, "approved", call_});
  cases.push_back({"edit_then_approve", decision::EditThenApprove{edited},
                   outcome::Approved{edited}, "approved", edited});
  cases.push_back({"decline", decision::Decline{}, outcome::Declined{}, "declined", call_});
  cases.push_back(
      {"decline_forever", decision::DeclineForever{}, outcome::Declined{}, "declined", call_});

  // The loop variable is not const because the decision is moved out of the case. Each round files
  // its own item, since an answered one would only give AlreadyDecided.
  for (auto& c : cases) {
    const auto id = submit(call_, 10);
    EXPECT_EQ(respond(id, std::move(c.decision), 20), c.expected) << c.name;
    const ApprovalItem after = item(id);
    EXPECT_EQ(after.status, c.status) << c.name;
    EXPECT_EQ(after.decision, c.name);
    EXPECT_EQ(after.decision_at, 20) << c.name;
    EXPECT_EQ(after.payload, c.stored_payload) << c.name;
  }
  // The edited payload is stored as compact JSON with its members sorted.
  EXPECT_EQ(rows(*db_,
                 "SELECT payload_json FROM approval_queue WHERE decision = "
                 "'edit_then_approve'"),
            std::vector<std::string>{R"({"b":[1,2],"input":{"path":"b.md"},"toolUseId":"tu_1"})"});
  // Only the forever-decline leaves a tombstone.
  EXPECT_EQ(rows(*db_, "SELECT kind, fingerprint, created_at FROM approval_tombstones"),
            std::vector<std::string>{"tool_call|" + approval_fingerprint(call_) + "|20"});
}

// The three later answers run one after another, so each stops at the status check that respond
// makes before its update.
TEST_F(ApprovalQueueTest, ASecondAnswerChangesNothingAndNamesTheFirstDecision) {
  const auto id = submit(call_, 10);
  respond(id, decision::Decline{}, 20);
  EXPECT_EQ(respond(id, decision::Approve{}, 30),
            RespondOutcome(outcome::AlreadyDecided{"decline"}));
  EXPECT_EQ(respond(id, decision::EditThenApprove{json{{"x", 1}}}, 40),
            RespondOutcome(outcome::AlreadyDecided{"decline"}));
  EXPECT_EQ(respond(id, decision::DeclineForever{}, 50),
            RespondOutcome(outcome::AlreadyDecided{"decline"}));

  // Neither the edit at 40 nor the forever-decline at 50 may leave a trace: the time stays 20, the
  // payload is the first one and no tombstone exists.
  const ApprovalItem after = item(id);
  EXPECT_EQ(after.status, "declined");
  EXPECT_EQ(after.decision_at, 20);
  EXPECT_EQ(after.payload, call_);
  EXPECT_TRUE(rows(*db_, "SELECT * FROM approval_tombstones").empty());
}

TEST_F(ApprovalQueueTest, AnItemDecidedWithoutADecisionTextReadsAsAlreadyDecidedWithNone) {
  const auto id = submit(call_, 10);
  // Sets the status alone, so the decision column stays null, which respond itself never leaves on
  // an item it decides.
  exec(*db_, "UPDATE approval_queue SET status = 'approved'");
  EXPECT_EQ(respond(id, decision::Approve{}, 20), RespondOutcome(outcome::AlreadyDecided{""}));
}

TEST_F(ApprovalQueueTest, AnUnknownIdIsNotFound) {
  const auto outcome = queue_->respond(7, decision::Approve{}, 1);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), Error::not_found("approval 7"));
  // To a client, an unknown approval is JSON-RPC's invalid params error with the same message.
  EXPECT_EQ(to_error_object(outcome.error()),
            jsonrpc::JsonRpcErrorObject::make(-32602, "approval 7"));
}

// The loser may be turned away by the first status check or by the conditional update, depending
// on timing. Many rounds give both paths a chance, and both must give the same answer.
TEST_F(ApprovalQueueTest, ExactlyOneOfTwoConcurrentRespondersWins) {
  constexpr int kRounds = 150;
  for (int round = 0; round < kRounds; ++round) {
    // The round number makes each payload different. Equal payloads would share one fingerprint,
    // the repeated tombstones would be ignored, and the final count would no longer match the
    // declined items.
    const auto id = submit(json{{"round", round}}, round);
    // Holds both threads until the second has arrived, so that their calls overlap as often as
    // possible.
    std::latch start(2);
    RespondOutcome approve_outcome, decline_outcome;
    std::thread approver([&] {
      start.arrive_and_wait();
      approve_outcome = queue_->respond(id, decision::Approve{}, 1).value();
    });
    std::thread decliner([&] {
      start.arrive_and_wait();
      decline_outcome = queue_->respond(id, decision::DeclineForever{}, 2).value();
    });
    // Both joins must come before the outcomes are read, since the threads write them without a
    // lock.
    approver.join();
    decliner.join();

    const ApprovalItem after = item(id);
    const bool approve_won = std::holds_alternative<outcome::Approved>(approve_outcome);
    const bool decline_won = std::holds_alternative<outcome::Declined>(decline_outcome);
    // Two unequal booleans mean exactly one winner; this fails when both won and also when neither
    // did.
    ASSERT_NE(approve_won, decline_won) << "round " << round;
    if (approve_won) {
      EXPECT_EQ(decline_outcome, RespondOutcome(outcome::AlreadyDecided{"approve"}));
      EXPECT_EQ(after.status, "approved");
    } else {
      EXPECT_EQ(approve_outcome, RespondOutcome(outcome::AlreadyDecided{"decline_forever"}));
      EXPECT_EQ(after.status, "declined");
    }
  }
  // Only the rounds the forever-decline won left a tombstone.
  EXPECT_EQ(std::stoll(rows(*db_, "SELECT COUNT(*) FROM approval_tombstones").at(0)),
            std::stoll(rows(*db_,
                            "SELECT COUNT(*) FROM approval_queue WHERE status = "
                            "'declined'")
                           .at(0)));
}

// Both answers succeed as declines even though the second one's tombstone insert is ignored, which
// is why the stored time stays 100.
TEST_F(ApprovalQueueTest, ForeverDecliningTwoIdenticalCallsKeepsTheFirstTombstone) {
  const auto first = submit(call_, 10);
  const auto second = submit(call_, 11);
  respond(first, decision::DeclineForever{}, 100);
  respond(second, decision::DeclineForever{}, 200);

  EXPECT_EQ(listed_ids("declined"), (std::vector<std::int64_t>{second, first}));
  EXPECT_EQ(rows(*db_, "SELECT fingerprint, created_at FROM approval_tombstones"),
            std::vector<std::string>{approval_fingerprint(call_) + "|100"});
  // Tombstones are only recorded: the same call is filed again.
  const auto third = submit(call_, 12);
  EXPECT_EQ(item(third).status, "pending");
}

TEST(ApprovalFingerprint, IsFnv1aOfTheCompactSortedJson) {
  EXPECT_EQ(approval_fingerprint(nullptr), "5b9bc4ba528108e4");
  EXPECT_EQ(approval_fingerprint(json::object()), "08f44b07b5901a25");
  EXPECT_EQ(fnv1a_64(""), 14695981039346656037ULL);
  // Spacing and member order in the source text must not matter, because the hash is taken over
  // the rewritten, sorted form.
  EXPECT_EQ(approval_fingerprint(json::parse(R"({"b": 1, "a": [true, "x"]})")),
            approval_fingerprint(json::parse(R"({"a":[true,"x"],"b":1})")));
  // Values do count: a call with other arguments gets another fingerprint.
  EXPECT_NE(approval_fingerprint(json{{"a", 1}}), approval_fingerprint(json{{"a", 2}}));
  // Leading zeros are kept: the text is always 16 digits.
  for (int n = 0; n < 64; ++n) EXPECT_EQ(approval_fingerprint(json(n)).size(), 16u);
}

TEST_F(ApprovalQueueTest, StoredTextThatIsNotJsonReadsAsNull) {
  // Row 2 has a valid object followed by extra text and an array that is never closed; both must
  // read as null, not as the part that parses. Row 3 shows that white space around a valid value
  // is accepted.
  exec(*db_,
       "INSERT INTO approval_queue (id, kind, payload_json, evidence_json, created_at) VALUES "
       "(1, 'tool_call', 'not json', NULL, 5), (2, 'tool_call', '{\"a\":1} x', '[1', 6), "
       "(3, 'tool_call', ' [1] ', ' {\"e\":2}\n', 7)");
  EXPECT_EQ(item(1).payload, nullptr);
  EXPECT_EQ(item(1).evidence, nullptr);
  EXPECT_EQ(item(2).payload, nullptr);
  EXPECT_EQ(item(2).evidence, nullptr);
  EXPECT_EQ(item(3).payload, json::array({1}));
  EXPECT_EQ(item(3).evidence, json({{"e", 2}}));
  // Bad text does not hide a row: all three are still listed, newest first.
  EXPECT_EQ(listed_ids(std::nullopt), (std::vector<std::int64_t>{3, 2, 1}));
}

// Text that does not parse is tolerated as null, but a column of the wrong type or encoding is a
// database error. The damaged row has time 2, between good rows at 1 and 3, so the listing fails
// although a good row comes first.
TEST_F(ApprovalQueueTest, ARowOfTheWrongShapeFailsTheWholeListing) {
  const std::vector<std::string> damaged = {
      "x'7b7d'",              // payload stored as a blob
      "CAST(x'ff' AS TEXT)",  // payload text that is not UTF-8
  };
  for (const auto& payload : damaged) {
    exec(*db_, "DELETE FROM approval_queue");
    submit(call_, 1);
    exec(*db_, "INSERT INTO approval_queue (kind, payload_json, created_at) VALUES ('tool_call', " +
                   payload + ", 2)");
    submit(call_, 3);
    const auto listed = queue_->list(std::nullopt);
    ASSERT_FALSE(listed.has_value()) << payload;
    EXPECT_EQ(listed.error().kind(), Error::Kind::Sqlite) << payload;
  }
  exec(*db_, "DELETE FROM approval_queue");
  exec(*db_,
       "INSERT INTO approval_queue (kind, payload_json, created_at, decision_at) VALUES "
       "('tool_call', '{}', 1, 'soon')");
  // The insert names no status, so this check counts on the column's default being pending;
  // otherwise the filter would skip the row and return an empty list.
  EXPECT_FALSE(queue_->list("pending").has_value()) << "decision_at must be an integer";
}

TEST_F(ApprovalQueueTest, AnnouncesEachNewIdAndDropsTheOldestForALaggingListener) {
  // Without listeners submitting still works.
  const auto unheard = submit(call_, 1);

  // Subscribed after the first submit, so that id must never arrive.
  auto listener = queue_->subscribe();
  std::vector<std::int64_t> sent;
  sent.reserve(40);
  for (int i = 0; i < 40; ++i) sent.push_back(submit(json{{"i", i}}, i));
  // Makes 41 announcements in all. With room for 32, the oldest 9 are lost, among them the first
  // sending of this id.
  queue_->announce(sent.front());

  std::vector<std::int64_t> heard;
  while (auto id = listener.try_recv()) heard.push_back(*id);
  // What remains is the 31 ids from index 9 to 39, followed by the repeated first id: 32 in total.
  std::vector<std::int64_t> newest(sent.begin() + 9, sent.end());
  newest.push_back(sent.front());
  EXPECT_EQ(heard, newest);
  EXPECT_EQ(listener.lost(), 9u);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), unheard), 0);
}

}  // namespace
}  // namespace tavolen::core::approval_queue
