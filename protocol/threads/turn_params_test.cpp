/*
 * Runs tables of raw params through the readers of the turn methods, each row pairing a JSON text
 * with either the expected struct or the expected error message. The rows cover the object form
 * and the positional array form, and std::nullopt stands for a request without params. Error texts
 * are compared too, so rewording one in a reader means changing it here.
 */
#include "protocol/threads/turn_params.h"

#include <gtest/gtest.h>

#include "testing/params_cases.h"

namespace tavolen::protocol {
namespace {

using params_testing::expect_params_cases;
using params_testing::ParamsCase;

// Must match the text reported by the TurnSendParams reader.
constexpr const char* kNotAThreadId =
    "invalid threadId: expected \"th_\" and 32 lowercase hex digits";

TEST(TurnParamsTest, TurnSend) {
  // An explicit null counts as absent for optional members, and a short array may leave them off
  // its end, so ["hi"] is accepted while [] is not. The refused ids are a path, one with uppercase
  // digits and one with 31 digits instead of 32.
  expect_params_cases<TurnSendParams>(
      "turn/send",
      {
          {R"({"text":"hi"})", TurnSendParams{"hi", std::nullopt, std::nullopt}},
          {R"({"text":"hi","fresh":false})", TurnSendParams{"hi", std::nullopt, false}},
          {R"({"text":"hi","fresh":null,"threadId":null})",
           TurnSendParams{"hi", std::nullopt, std::nullopt}},
          {R"(["hi","th_0123456789abcdef0123456789abcdef",true])",
           TurnSendParams{"hi", ThreadId("th_0123456789abcdef0123456789abcdef"), true}},
          {R"(["hi"])", TurnSendParams{"hi", std::nullopt, std::nullopt}},
          {R"({"threadId":"t1"})", "missing field `text`"},
          {R"([])", "invalid length 0, expected struct TurnSendParams with 3 elements"},
          {R"({"text":"hi","fresh":"yes"})", "invalid type: string \"yes\", expected a boolean"},
          {R"({"text":"hi","threadId":7})", "invalid type: integer `7`, expected a string"},
          // A thread id must have the form of one before it names a row, a
          // file or an actor; every other error of the params comes first.
          {R"({"text":"hi","threadId":"../x"})", kNotAThreadId},
          {R"({"text":"hi","threadId":"th_0123456789ABCDEF0123456789abcdef"})", kNotAThreadId},
          {R"(["hi","th_0123456789abcdef0123456789abcde",false])", kNotAThreadId},
          {R"({"threadId":"../x"})", "missing field `text`"},
          {R"({"text":"hi","threadId":"../x","fresh":7})",
           "invalid type: integer `7`, expected a boolean"},
          {std::nullopt, "missing params"},
          {"null", "missing params"},
      });
}

TEST(TurnParamsTest, TurnCancelAndReroute) {
  // Unknown members of an object are ignored, but surplus array elements are an error, whatever
  // their type. When a member is given twice the last one wins: "a" then "b" reads as "b".
  const std::vector<ParamsCase<TurnCancelParams>> cancel = {
      {R"({"turnId":"t1","extra":5})", TurnCancelParams{TurnId("t1")}},
      {R"(["t1"])", TurnCancelParams{TurnId("t1")}},
      {R"({"turnId":"a","turnId":"b"})", TurnCancelParams{TurnId("b")}},
      {R"([])", "invalid length 0, expected struct TurnCancelParams with 1 element"},
      {R"(["t1","x"])", "invalid length 2, expected fewer elements in array"},
      {R"(["t1",2])", "invalid length 2, expected fewer elements in array"},
      {R"([1])", "invalid type: integer `1`, expected a string"},
      {R"({})", "missing field `turnId`"},
      {R"({"turnId":5})", "invalid type: integer `5`, expected a string"},
      {R"({"turnId":null})", "invalid type: null, expected a string"},
      {R"("x")", "invalid type: string \"x\", expected struct TurnCancelParams"},
      {std::nullopt, "missing params"},
      {"null", "missing params"},
  };
  expect_params_cases("turn/cancel", cancel);
  // The struct type is spelled out because it cannot be deduced from a braced list, as it is from
  // the cancel vector above.
  expect_params_cases<TurnRerouteParams>(
      "turn/reroute",
      {
          {R"({"turnId":"t1"})", TurnRerouteParams{TurnId("t1")}},
          {R"([])", "invalid length 0, expected struct TurnRerouteParams with 1 element"},
          {R"(3)", "invalid type: integer `3`, expected struct TurnRerouteParams"},
          {std::nullopt, "missing params"},
      });
}

TEST(TurnParamsTest, TurnApprove) {
  // The editedInput member takes any JSON, including a plain string or an array, but null reads as
  // no edit at all. For the required approve member null is a type error instead. A one-element
  // array fails because approve, the second position, is required. In the last row toolUseId is
  // missing as well, yet the wrong type of approve is what gets reported.
  expect_params_cases<TurnApproveParams>(
      "turn/approve",
      {
          {R"({"toolUseId":"u1","approve":true})", TurnApproveParams{"u1", true, {}, {}, {}}},
          {R"({"toolUseId":"u1","approve":false,"editedInput":{"command":["ls"]}})",
           TurnApproveParams{"u1", false, {}, {}, jsonrpc::Value{{"command", {"ls"}}}}},
          {R"({"toolUseId":"u1","approve":false,"editedInput":"text"})",
           TurnApproveParams{"u1", false, {}, {}, jsonrpc::Value("text")}},
          {R"({"toolUseId":"u1","approve":false,"editedInput":null})",
           TurnApproveParams{"u1", false, {}, {}, {}}},
          {R"(["u1",true,"why","agent:root:t",[1]])",
           TurnApproveParams{"u1", true, "why", AgentId("agent:root:t"),
                             jsonrpc::Value::array({1})}},
          {R"({"toolUseId":"u1"})", "missing field `approve`"},
          {R"({"toolUseId":"u1","approve":null})", "invalid type: null, expected a boolean"},
          {R"(["u1"])", "invalid length 1, expected struct TurnApproveParams with 5 elements"},
          {R"({"approve":1})", "invalid type: integer `1`, expected a boolean"},
      });
}

}  // namespace
}  // namespace tavolen::protocol
