/*
 * Checks how the params of the thread, stream and search methods are read, and which records
 * accept absent params. Each reading case gives a params text, or nullopt for none, and the record
 * or exact error message it must produce. Objects and arrays are both tried, since these records
 * can be sent by name or by position. The last test looks at the rule declared on each record
 * rather than at any input.
 */
#include "protocol/threads/thread_params.h"

#include <gtest/gtest.h>

#include "protocol/agents/agent_params.h"
#include "protocol/search/recall_params.h"
#include "protocol/search/search_params.h"
#include "protocol/session/initialize.h"
#include "protocol/tasks/task_params.h"
#include "protocol/threads/stream_params.h"
#include "protocol/threads/turn_params.h"
#include "testing/params_cases.h"

namespace tavolen::protocol {
namespace {

using params_testing::expect_params_cases;
using params_testing::ParamsCase;

// Absent params, a JSON null and a null title all give the same empty record. An array fills
// members by position, so one element is the title and a second has no member to go to and fails.
TEST(ThreadParamsTest, StartAndListReadAbsentParamsAsEmpty) {
  expect_params_cases<ThreadStartParams>(
      "thread/start", {
                          {std::nullopt, ThreadStartParams{}},
                          {"null", ThreadStartParams{}},
                          {R"({"title":null})", ThreadStartParams{}},
                          {R"({"title":"Plan"})", ThreadStartParams{"Plan"}},
                          {R"(["Plan"])", ThreadStartParams{"Plan"}},
                          {R"({"title":1})", "invalid type: integer `1`, expected a string"},
                          {R"(["a","b"])", "invalid length 2, expected fewer elements in array"},
                      });
  // The largest u32, 4294967295, is accepted and one more is refused. Integers outside the range,
  // such as -1, are an invalid value, while 2.5 is an invalid type. 18446744073709551616 is 2^64,
  // too large for a 64-bit integer, so it is parsed as floating point and fails by type, not by
  // range.
  expect_params_cases<ThreadListParams>(
      "thread/list",
      {
          {std::nullopt, ThreadListParams{}},
          {"{}", ThreadListParams{}},
          {"[]", ThreadListParams{}},
          {R"({"cursor":"c","limit":4294967295})", ThreadListParams{"c", 4294967295u}},
          {R"({"limit":-1})", "invalid value: integer `-1`, expected u32"},
          {R"({"limit":4294967296})", "invalid value: integer `4294967296`, expected u32"},
          {R"({"limit":2.5})", "invalid type: floating point `2.5`, expected u32"},
          {R"({"limit":18446744073709551616})",
           "invalid type: floating point `18446744073709551616.0`, expected u32"},
          {R"("all")", "invalid type: string \"all\", expected struct ThreadListParams"},
      });
}

// Unknown members are ignored, and of two members with the same name the last wins, giving t2.
// Absent params and an empty object fail differently: the first has no params, the second lacks a
// field.
TEST(ThreadParamsTest, ResumeArchiveAndNotice) {
  expect_params_cases<ThreadResumeParams>(
      "thread/resume",
      {
          {std::nullopt, "missing params"},
          {R"({"threadId":"t1","extra":1})", ThreadResumeParams{ThreadId("t1")}},
          {R"({"threadId":"t1","threadId":"t2"})", ThreadResumeParams{ThreadId("t2")}},
          {R"({})", "missing field `threadId`"},
      });
  // An empty array reports its length and the element count expected, where an empty object would
  // name the missing field.
  expect_params_cases<ThreadArchiveParams>(
      "thread/archive",
      {
          {std::nullopt, "missing params"},
          {R"(["t1"])", ThreadArchiveParams{ThreadId("t1")}},
          {R"([])", "invalid length 0, expected struct ThreadArchiveParams with 1 element"},
      });
  // The same omission reads differently by form: an array with just the thread id reports a length
  // of 1, an object with just the thread id names `text`.
  expect_params_cases<ThreadAppendNoticeParams>(
      "thread/append_notice",
      {
          {std::nullopt, "missing params"},
          {R"({"threadId":"t1","text":"note"})", ThreadAppendNoticeParams{ThreadId("t1"), "note"}},
          {R"(["t1"])",
           "invalid length 1, expected struct ThreadAppendNoticeParams with 2 elements"},
          {R"({"threadId":"t1"})", "missing field `text`"},
      });
}

// `beforeSeq` is signed, so -5 and the lowest 64-bit value are accepted. 9223372036854775808 is
// one above the highest, still an integer, and so an invalid value. A number in quotes is not
// converted.
TEST(ThreadParamsTest, StreamEntriesAndSearch) {
  expect_params_cases<StreamEntriesParams>(
      "stream/entries",
      {
          {std::nullopt, StreamEntriesParams{}},
          {R"({"beforeSeq":-5,"limit":50})", StreamEntriesParams{-5, 50u}},
          {R"({"beforeSeq":-9223372036854775808})", StreamEntriesParams{INT64_MIN, std::nullopt}},
          {R"({"beforeSeq":9223372036854775808})",
           "invalid value: integer `9223372036854775808`, expected i64"},
          {R"({"beforeSeq":"5"})", "invalid type: string \"5\", expected i64"},
      });
  // An array may stop early when what follows is optional: ["x"] gives the query and no limit.
  expect_params_cases<SearchMessagesParams>(
      "search/messages",
      {
          {std::nullopt, "missing params"},
          {R"({"limit":8})", "missing field `query`"},
          {R"(["x"])", SearchMessagesParams{"x", std::nullopt}},
          {R"({"query":"x","limit":8})", SearchMessagesParams{"x", 8u}},
          {R"({"query":"x","limit":-8})", "invalid value: integer `-8`, expected u32"},
      });
}

// Guards the choice between the two rules, which decides whether a call without params succeeds or
// answers "missing params". A record that declares no kParamsRule, such as TasksGetParams, counts
// as required, so leaving the constant out of a new listing record makes its params mandatory.
TEST(ParamsRulesTest, OnlyListingRecordsReadAbsentParamsAsEmpty) {
  using jsonrpc::params_rule_of;
  using jsonrpc::ParamsRule;
  constexpr auto kEmpty = ParamsRule::kAbsentReadsAsEmpty;
  constexpr auto kRequired = ParamsRule::kRequired;
  // The records in this first group have nothing but optional members where their fields are shown
  // by the cases above, so an empty read is complete.
  EXPECT_EQ(params_rule_of<ThreadStartParams>(), kEmpty) << "ThreadStartParams";
  EXPECT_EQ(params_rule_of<ThreadListParams>(), kEmpty) << "ThreadListParams";
  EXPECT_EQ(params_rule_of<StreamEntriesParams>(), kEmpty) << "StreamEntriesParams";
  EXPECT_EQ(params_rule_of<AgentListParams>(), kEmpty) << "AgentListParams";
  EXPECT_EQ(params_rule_of<TasksListParams>(), kEmpty) << "TasksListParams";
  // From here on absent params must be refused; for ThreadResumeParams, for one, an empty read
  // would leave no thread to resume.
  EXPECT_EQ(params_rule_of<ThreadResumeParams>(), kRequired) << "ThreadResumeParams";
  EXPECT_EQ(params_rule_of<ThreadArchiveParams>(), kRequired) << "ThreadArchiveParams";
  EXPECT_EQ(params_rule_of<ThreadAppendNoticeParams>(), kRequired) << "ThreadAppendNoticeParams";
  EXPECT_EQ(params_rule_of<SearchMessagesParams>(), kRequired) << "SearchMessagesParams";
  EXPECT_EQ(params_rule_of<AgentMessageParams>(), kRequired) << "AgentMessageParams";
  EXPECT_EQ(params_rule_of<TasksGetParams>(), kRequired) << "TasksGetParams";
  EXPECT_EQ(params_rule_of<TurnSendParams>(), kRequired) << "TurnSendParams";
  EXPECT_EQ(params_rule_of<AgentSpawnParams>(), kRequired) << "AgentSpawnParams";
  EXPECT_EQ(params_rule_of<RecallQueryParams>(), kRequired) << "RecallQueryParams";
  EXPECT_EQ(params_rule_of<InitializeParams>(), kRequired) << "InitializeParams";
}

}  // namespace
}  // namespace tavolen::protocol
