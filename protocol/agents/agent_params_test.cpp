/*
 * Checks how params structs are read from JSON text, for the agent methods and also for the task
 * and recall methods. Each table row pairs an input with either the struct it must yield or the
 * exact error message, and std::nullopt as the input stands for params left out altogether. The
 * rows cover the object form, the positional array form and the boundaries between absent, null
 * and wrongly typed members. The last test covers the wire names of visibility on their own.
 */
#include "protocol/agents/agent_params.h"

#include <gtest/gtest.h>

#include "protocol/search/recall_params.h"
#include "protocol/tasks/task_params.h"
#include "testing/params_cases.h"

namespace tavolen::protocol {
namespace {

using params_testing::expect_params_cases;

// Spawn params with just the required task, so that a case sets only the members it is about.
AgentSpawnParams spawn(std::string task) {
  AgentSpawnParams params;
  params.task = std::move(task);
  return params;
}

TEST(AgentParamsTest, Spawn) {
  // Matches the six-element array below: the two nulls leave model and think unset, and the two
  // members past the array's end, scope and flavor, stay unset as well.
  AgentSpawnParams positional = spawn("t");
  positional.label = "L";
  positional.visibility = AgentVisibility::kHidden;
  positional.token_cap = 5;
  // Expected from the map form {"visible":null}, in which the variant's name is the key. The plain
  // string form is matched by case, so "Visible" is refused.
  AgentSpawnParams visible = spawn("t");
  visible.visibility = AgentVisibility::kVisible;
  AgentSpawnParams largest_cap = spawn("t");
  // The largest unsigned 64-bit value must survive unrounded. One more no longer fits an integer,
  // so the parser yields a floating point number and the error speaks of that type instead of a
  // range.
  largest_cap.token_cap = 18446744073709551615u;
  // The array form has a lower and an upper bound: [] lacks the required task, and nine elements
  // are one more than the struct's eight members, even though the extra one is null.
  expect_params_cases<AgentSpawnParams>(
      "agent/spawn",
      {
          {R"({"task":"t"})", spawn("t")},
          {R"({"label":"x"})", "missing field `task`"},
          {R"([])", "invalid length 0, expected struct AgentSpawnParams with 8 elements"},
          {R"(["t","L","hidden",null,null,5])", positional},
          {R"({"task":"t","visibility":{"visible":null}})", visible},
          {R"({"task":"t","visibility":null})", spawn("t")},
          {R"({"task":"t","visibility":"Visible"})",
           "unknown variant `Visible`, expected `visible` or `hidden`"},
          {R"({"task":"t","visibility":1})", "invalid type: integer `1`, expected string or map"},
          {R"({"task":"t","tokenCap":-1})", "invalid value: integer `-1`, expected u64"},
          {R"({"task":"t","tokenCap":18446744073709551615})", largest_cap},
          {R"({"task":"t","tokenCap":18446744073709551616})",
           "invalid type: floating point `18446744073709551616.0`, expected u64"},
          {R"(["t",null,null,null,null,null,null,null,null])",
           "invalid length 9, expected fewer elements in array"},
          {std::nullopt, "missing params"},
      });
}

TEST(AgentParamsTest, CancelRedirectResultMessage) {
  // The array ["a1"] is enough here because thisOnly has a default. Null is not the same as absent
  // for such a member, so it fails as a non-boolean.
  expect_params_cases<AgentCancelParams>(
      "agent/cancel",
      {
          {R"({"agentId":"a1"})", AgentCancelParams{AgentId("a1"), false}},
          {R"(["a1",true])", AgentCancelParams{AgentId("a1"), true}},
          {R"(["a1"])", AgentCancelParams{AgentId("a1"), false}},
          {R"({"agentId":"a1","thisOnly":null})", "invalid type: null, expected a boolean"},
          {std::nullopt, "missing params"},
      });
  // Both members are required, so a one-element array fails on its length, while the object form
  // names the field that is missing.
  expect_params_cases<AgentRedirectParams>(
      "agent/redirect",
      {
          {R"({"agentId":"a1","task":"new"})", AgentRedirectParams{AgentId("a1"), "new"}},
          {R"({"agentId":"a1"})", "missing field `task`"},
          {R"(["a1"])", "invalid length 1, expected struct AgentRedirectParams with 2 elements"},
      });
  expect_params_cases<AgentResultParams>(
      "agent/result", {
                          {R"({"agentId":"a1"})", AgentResultParams{AgentId("a1")}},
                          {std::nullopt, "missing params"},
                      });
  // The three members are plain strings in the order from, to, body; an array of two stops short
  // of body and is refused by its length.
  expect_params_cases<AgentMessageParams>(
      "agent/message",
      {
          {R"({"from":"x","to":"y","body":"b"})", AgentMessageParams{"x", "y", "b"}},
          {R"({"from":"x","to":"y"})", "missing field `body`"},
          {R"(["x","y"])", "invalid length 2, expected struct AgentMessageParams with 3 elements"},
          {std::nullopt, "missing params"},
      });
}

TEST(AgentParamsTest, ListingReadsAbsentParamsAsDefaults) {
  // With every member optional or defaulted, absent params, {} and [] all give the same struct. A
  // default does not loosen the type: the string "yes" is not taken as true.
  expect_params_cases<AgentListParams>(
      "agent/list",
      {
          {std::nullopt, AgentListParams{}},
          {"{}", AgentListParams{}},
          {"[]", AgentListParams{}},
          {R"({"root":"agent:root","visibleOnly":true})",
           AgentListParams{AgentId("agent:root"), true}},
          {R"({"visibleOnly":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      });
  // The positional order is agent, limit, offset, so ["a1",5] sets a limit of 5 and leaves the
  // offset unset. The offset is unsigned, hence the range error for -1.
  expect_params_cases<TasksListParams>(
      "tasks/list", {
                        {std::nullopt, TasksListParams{}},
                        {R"({"limit":20,"offset":40})", TasksListParams{std::nullopt, 20u, 40u}},
                        {R"(["a1",5])", TasksListParams{AgentId("a1"), 5u, std::nullopt}},
                        {R"({"offset":-1})", "invalid value: integer `-1`, expected u32"},
                    });
  // Unlike the listing above, this method needs its agent id, so absent params are an error.
  expect_params_cases<TasksGetParams>("tasks/get", {
                                                       {std::nullopt, "missing params"},
                                                       {R"(["a1"])", TasksGetParams{AgentId("a1")}},
                                                   });
}

TEST(AgentParamsTest, Recall) {
  expect_params_cases<RecallQueryParams>("recall/query",
                                         {
                                             {R"({"query":"q"})", RecallQueryParams{"q"}},
                                             {R"({})", "missing field `query`"},
                                             {std::nullopt, "missing params"},
                                         });
  // The fact id is signed, so -7 is accepted, but neither the string "7" nor the floating point
  // 7.0 is converted. In the array form null is fine for the optional text, yet not for the delete
  // flag, which has a default but is no optional. A bare id with neither text nor deletion still
  // reads.
  expect_params_cases<RecallFactEditParams>(
      "recall/factEdit",
      {
          {R"({"factId":7,"delete":true})", RecallFactEditParams{7, std::nullopt, true}},
          {R"({"factId":7})", RecallFactEditParams{7, std::nullopt, false}},
          {R"({"factId":-7,"text":"x"})", RecallFactEditParams{-7, "x", false}},
          {R"([7,null,true])", RecallFactEditParams{7, std::nullopt, true}},
          {R"({"factId":"7","text":"x"})", "invalid type: string \"7\", expected i64"},
          {R"([7,"x",null])", "invalid type: null, expected a boolean"},
          {R"({"factId":7.0})", "invalid type: floating point `7.0`, expected i64"},
      });
}

TEST(AgentVisibilityTest, WrittenAsItsName) {
  EXPECT_EQ(to_json(AgentVisibility::kVisible), jsonrpc::Value("visible"));
  EXPECT_EQ(to_json(AgentVisibility::kHidden), jsonrpc::Value("hidden"));
  // Reads the name back, so both directions must agree on the same text.
  EXPECT_EQ(jsonrpc::read_record<AgentVisibility>(jsonrpc::Value("hidden")).value(),
            AgentVisibility::kHidden);
}

}  // namespace
}  // namespace tavolen::protocol
