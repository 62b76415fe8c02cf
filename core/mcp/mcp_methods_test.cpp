/*
 * Drives the respond method from raw params through the record reader to the answer, and compares
 * the outcome as one string. One test follows a registered request to its answer and beyond, the
 * other lists inputs that end in an error.
 */
#include "core/mcp/mcp_methods.h"

#include <gtest/gtest.h>

#include <string>

#include "core/testing/read_then_answer.h"

namespace tavolen::core::mcp {
namespace {

using nlohmann::json;

// Folds both outcomes into one string: a result as its compact JSON dump, an error as code, space
// and message, such as "-32602 missing `id`".
std::string elicitation_answer(const McpDeps& deps, const std::optional<json>& params) {
  const auto result = testing::read_then_answer<protocol::McpElicitationRespondParams>(
      params, [&](auto record) { return respond_to_elicitation(deps, std::move(record)); });
  if (!result) return std::to_string(result.error().code) + " " + result.error().message;
  return result->dump();
}

TEST(McpElicitationRespond, HandsTheAnswerToTheWaitingRequestOnce) {
  auto manager = std::make_shared<McpConnectionManager>();
  const McpDeps deps{manager};
  auto pending = manager->elicitation()->register_request(
      {"Pick a folder", elicitation_mode::Form{json{{"type", "object"}}}, "files"});
  if (!pending) FAIL() << "the request was refused";
  const json answer = {{"id", pending->id}, {"action", "accept"}, {"content", {{"dir", "a"}}}};
  EXPECT_EQ(elicitation_answer(deps, answer), R"({"delivered":true})");
  // The first answer used up the pending entry, so the same id now gets the same reply as one that
  // was never registered.
  EXPECT_EQ(elicitation_answer(deps, answer), R"({"delivered":false})");
  EXPECT_EQ(elicitation_answer(deps, json{{"id", "nobody"}, {"action", "cancel"}}),
            R"({"delivered":false})");
}

TEST(McpElicitationRespond, RefusesWhatItCannotRead) {
  const McpDeps with{std::make_shared<McpConnectionManager>()};
  const McpDeps without{};
  // An id of the wrong type, here the number 1, reads like an absent one. Action words are matched
  // by case, so "Accept" is refused and comes back in the message as it was sent.
  const std::tuple<const McpDeps*, std::optional<json>, const char*> cases[] = {
      {&with, std::nullopt, "-32602 missing `id`"},
      {&with, json{{"action", "accept"}}, "-32602 missing `id`"},
      {&with, json{{"id", 1}, {"action", "accept"}}, "-32602 missing `id`"},
      {&with, json{{"id", "e"}}, "-32602 missing `action`"},
      {&with, json{{"id", "e"}, {"action", "maybe"}}, "-32602 unknown elicitation action: maybe"},
      {&with, json{{"id", "e"}, {"action", "Accept"}}, "-32602 unknown elicitation action: Accept"},
      {&without, json{{"id", "e"}, {"action", "decline"}}, "-32603 no MCP manager"},
  };
  for (const auto& [deps, params, expected] : cases) {
    EXPECT_EQ(elicitation_answer(*deps, params), expected) << (params ? params->dump() : "absent");
  }
}

}  // namespace
}  // namespace tavolen::core::mcp
