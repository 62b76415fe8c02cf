/*
 * Feeds single lines of server output to read_server_line and checks which kind of message comes
 * back, or that the line ends the connection. The read_as helper unwraps the expected, the
 * optional and the variant in one go, so a test can go straight to the fields. The later tests
 * take JSON values that are already parsed and check the readers for error texts, tool lists and
 * the initialize answer, whose failures are built with mcp_failure rather than connection_failure.
 */
#include "core/mcp/server_message.h"

#include <gtest/gtest.h>

#include "core/mcp/mcp_error.h"

namespace tavolen::core::mcp {
namespace {

using nlohmann::json;

const std::string kNotAMessage = "the server sent a line that is not a JSON-RPC message";

// The message of kind T a line reads as; a failure and an empty T when it
// reads as anything else.
template <class T>
T read_as(std::string_view line) {
  // A refused line and a skipped one both become an empty optional here, so either is reported as
  // the wrong kind below.
  const auto message = read_server_line(line).value_or(std::nullopt);
  const T* kind = message ? std::get_if<T>(&*message) : nullptr;
  if (!kind) {
    ADD_FAILURE() << "not read as the expected kind: " << line;
    return T{};
  }
  return *kind;
}

TEST(ReadServerLine, BlankLinesAreSkipped) {
  for (std::string_view line : {"", " \t ", "\r", "  \r"}) {
    // Two layers come back: the outer one says the line was acceptable, the inner one is empty
    // because there is nothing to handle.
    auto read = read_server_line(line);
    ASSERT_TRUE(read.has_value()) << '"' << line << '"';
    EXPECT_FALSE(read->has_value()) << '"' << line << '"';
  }
}

TEST(ReadServerLine, LinesThatAreNoJsonRpcMessageEndTheConnection) {
  // Valid JSON is not enough: an array, a number, an object with neither method nor id, and a
  // method that is not a string are refused just like broken text.
  for (std::string_view line :
       {"not json", "[1,2]", "42", R"({"jsonrpc":"2.0"})", R"({"method":7,"id":1})",
        R"({"method":"x"} trailing)", "\n{}", R"({"id":1)"}) {
    EXPECT_EQ(read_server_line(line), std::unexpected(connection_failure(kNotAMessage))) << line;
  }
}

TEST(ReadServerLine, ReadsRequestsNotificationsAndResponses) {
  // The trailing carriage return shows that a line ending in CRLF still parses.
  const auto asked = read_as<ServerRequest>(
      R"({"jsonrpc":"2.0","id":"e-1","method":"elicitation/create","params":{"message":"ok?"}})"
      "\r");
  EXPECT_EQ(asked.id, json("e-1"));
  EXPECT_EQ(asked.method, "elicitation/create");
  EXPECT_EQ(asked.params, (json{{"message", "ok?"}}));

  // The id of a server's request may be any JSON value, here an array. Missing params read as
  // null, and a missing "jsonrpc" field is tolerated.
  EXPECT_EQ(read_as<ServerRequest>(R"({"id":[1],"method":"ping"})").params, json(nullptr));

  EXPECT_EQ(
      read_as<ServerNotification>(R"({"jsonrpc":"2.0","method":"notifications/progress"})").method,
      "notifications/progress");

  const auto result = read_as<ServerResponse>(R"({"jsonrpc":"2.0","id":3,"result":{"tools":[]}})");
  EXPECT_EQ(result.id, 3);
  EXPECT_EQ(result.result, (json{{"tools", json::array()}}));

  // With both "result" and "error" present, the error wins.
  const auto error = read_as<ServerResponse>(
      R"({"jsonrpc":"2.0","id":4,"result":1,"error":{"code":-32602,"message":"bad"}})");
  EXPECT_EQ(error.result, std::unexpected(rpc_failure("MCP error -32602: bad")));

  // An id of ours is an integer: any other matches nothing and is dropped.
  EXPECT_EQ(read_as<ServerResponse>(R"({"id":"3","result":null})").id, std::nullopt);
}

// A request whose params nest `levels` arrays and objects, the line's own object counted.
std::string nested_request(std::size_t levels) {
  // The outer object takes one level, so 127 levels mean 126 arrays inside it.
  const std::size_t arrays = levels - 1;
  return R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + std::string(arrays, '[') +
         std::string(arrays, ']') + "}";
}

TEST(ReadServerLine, RefusesLinesNestedDeeperThanTheJsonLimit) {
  EXPECT_EQ(read_as<ServerRequest>(nested_request(127)).method, "ping");

  const std::string too_deep = "the server sent a line nested more than 127 levels deep";
  EXPECT_EQ(read_server_line(nested_request(128)), std::unexpected(connection_failure(too_deep)));
  // Deep enough to overflow the stack once copied or written back out.
  const std::size_t depth = 200'000;
  // The nesting sits in the id this time, so the limit has to hold for the whole line and not just
  // for params.
  const std::string deep_id = R"({"jsonrpc":"2.0","method":"ping","id":)" +
                              std::string(depth, '[') + std::string(depth, ']') + "}";
  EXPECT_EQ(read_server_line(deep_id), std::unexpected(connection_failure(too_deep)));
}

TEST(RpcErrorText, TakesTheCodeAndMessageOnlyWhenWellTyped) {
  EXPECT_EQ(rpc_error_text(json{{"code", 5}, {"message", "m"}}), "MCP error 5: m");
  EXPECT_EQ(rpc_error_text(json{{"code", "5"}, {"message", 1}}), "MCP error");
  EXPECT_EQ(rpc_error_text(json("text")), "MCP error");
}

TEST(ReadToolList, SkipsMalformedEntriesAndRefusesAResultWithoutTools) {
  // Of the five entries, only "get-sum" and "bare" have a string for a name. The other three are
  // dropped without failing the list, and "bare" gets an empty object as schema and null as
  // metadata.
  const json result = json::parse(R"({"tools":[
    {"name":"get-sum","description":"adds","inputSchema":{"type":"object"},"_meta":{"k":1}},
    {"name":"bare"}, {"name":3}, "text", {"description":"nameless"}]})");
  auto tools = read_tool_list(result);
  ASSERT_TRUE(tools.has_value());
  ASSERT_EQ(tools->size(), 2u);
  EXPECT_EQ((*tools)[0].name, "get-sum");
  EXPECT_EQ((*tools)[0].description, "adds");
  EXPECT_EQ((*tools)[0].meta, (json{{"k", 1}}));
  EXPECT_EQ((*tools)[1].input_schema, json::object());
  EXPECT_EQ((*tools)[1].meta, json(nullptr));
  for (const json& bad : {json(nullptr), json::array(), json{{"tools", json::object()}}}) {
    EXPECT_EQ(read_tool_list(bad),
              std::unexpected(mcp_failure("the server's tools/list result has no tool list")));
  }
}

TEST(CheckInitializeResult, AcceptsTheVersionsWeSpeak) {
  EXPECT_TRUE(check_initialize_result(json{{"protocolVersion", "2025-06-18"}}));
  // A well-formed version that is not supported is named in the failure; a missing or non-string
  // one gets the general text below.
  EXPECT_EQ(check_initialize_result(json{{"protocolVersion", "1999-01-01"}}),
            std::unexpected(mcp_failure("unsupported protocol version 1999-01-01")));
  for (const json& bad : {json(nullptr), json{{"protocolVersion", 2025}}, json::object()}) {
    EXPECT_EQ(check_initialize_result(bad),
              std::unexpected(mcp_failure("the server's answer is not an initialize result")));
  }
}

}  // namespace
}  // namespace tavolen::core::mcp
