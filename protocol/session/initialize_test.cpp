/*
 * Checks the initialize handshake from reading to answering. The first tests read params and
 * responses, in object and array form, and compare records or exact error messages. The later ones
 * compare written text, then run handle_initialize and answer_initialize on server records built
 * in the test.
 */
#include "protocol/session/initialize.h"

#include <gtest/gtest.h>

#include "jsonrpc/json_reader.h"
#include "jsonrpc/json_writer.h"
#include "testing/params_cases.h"

namespace tavolen::protocol {
namespace {

using params_testing::expect_params_cases;

// The smallest params that read: a client name and nothing else. Other cases start from it and set
// the one member they are about.
InitializeParams client(std::string name) {
  InitializeParams params;
  params.client_info.name = std::move(name);
  return params;
}

InitializeParams with_capabilities(ClientCapabilities capabilities) {
  InitializeParams params = client("x");
  params.capabilities = std::move(capabilities);
  return params;
}

// Each case pairs a params text with the record it must give or the message it must fail with.
// Null counts as absent for optional members such as protocolVersion, but is refused for members
// with a default, such as spawn. In array form members are matched by position and missing
// trailing optional ones are accepted, so [{"name":"x"},1] reads as a client with version 1. The
// version must fit 32 bits: 4294967296 is one too many, and 1.0 is refused for being written as a
// floating point number.
TEST(InitializeParamsTest, ReadingCases) {
  InitializeParams versioned = client("x");
  versioned.protocol_version = 1;
  InitializeParams full;
  full.client_info = ClientInfo{"tavolen-app", "0.1.0", "Tavolen"};
  full.protocol_version = 1;
  full.capabilities = ClientCapabilities{{}, AcpCapability{}};
  expect_params_cases<InitializeParams>(
      "initialize",
      {
          {R"({"clientInfo":{"name":"x"}})", client("x")},
          {R"({"protocolVersion":1})", "missing field `clientInfo`"},
          {R"({"clientInfo":null})", "invalid type: null, expected struct ClientInfo"},
          {R"({"clientInfo":{}})", "missing field `name`"},
          {R"({"clientInfo":["x","1","T","extra"]})",
           "invalid length 4, expected fewer elements in array"},
          {R"([{"name":"x"},1])", versioned},
          {R"([])", "invalid length 0, expected struct InitializeParams with 3 elements"},
          {R"({"clientInfo":{"name":"x"},"protocolVersion":-1})",
           "invalid value: integer `-1`, expected u32"},
          {R"({"clientInfo":{"name":"x"},"protocolVersion":4294967296})",
           "invalid value: integer `4294967296`, expected u32"},
          {R"({"clientInfo":{"name":"x"},"protocolVersion":1.0})",
           "invalid type: floating point `1.0`, expected u32"},
          {R"({"clientInfo":{"name":"x"},"protocolVersion":null})", client("x")},
          {R"({"clientInfo":{"name":"x"},"capabilities":null})", client("x")},
          {R"({"clientInfo":{"name":"x"},"capabilities":{"optOutNotificationMethods":null}})",
           "invalid type: null, expected a sequence"},
          {R"({"clientInfo":{"name":"x"},"capabilities":{"optOutNotificationMethods":["a",1]}})",
           "invalid type: integer `1`, expected a string"},
          {R"({"clientInfo":{"name":"x"},"capabilities":{"optOutNotificationMethods":["a"]}})",
           with_capabilities(ClientCapabilities{{"a"}, std::nullopt})},
          {R"({"clientInfo":{"name":"x"},"capabilities":{"acp":{"spawn":null}}})",
           "invalid type: null, expected a boolean"},
          {R"({"clientInfo":{"name":"x"},"capabilities":{"acp":{"spawn":true}}})",
           with_capabilities(ClientCapabilities{{}, AcpCapability{true, false, false}})},
          {R"({"clientInfo":{"name":"x"},"capabilities":{"acp":[true]}})",
           with_capabilities(ClientCapabilities{{}, AcpCapability{true, false, false}})},
          {R"({"clientInfo":{"name":"x"},"capabilities":{"acp":[]}})",
           with_capabilities(ClientCapabilities{{}, AcpCapability{}})},
          {R"({"clientInfo":{"name":"x"},"capabilities":{"acp":{}}})",
           with_capabilities(ClientCapabilities{{}, AcpCapability{}})},
          {R"({"clientInfo":{"name":"x"},"capabilities":{"acp":[true,true,true,true]}})",
           "invalid length 4, expected fewer elements in array"},
          {R"({"clientInfo":{"name":"x"},"capabilities":[]})",
           with_capabilities(ClientCapabilities{})},
          {R"({"capabilities":{"acp":{}},"clientInfo":{"name":"tavolen-app","title":"Tavolen","version":"0.1.0"},"protocolVersion":1})",
           full},
          {std::nullopt, "missing params"},
      });
}

TEST(InitializeResponseTest, ReadingCases) {
  // The array has one element, yet the message says length 2. The missing protocolVersion at
  // position 1 is optional and is passed over, so the read fails at position 2, where the required
  // capabilities should be.
  auto short_array = jsonrpc::read_record<InitializeResponse>(
      jsonrpc::read_json(R"([{"name":"s","version":"1"}])")->value);
  ASSERT_FALSE(short_array.has_value());
  EXPECT_EQ(short_array.error().message,
            "invalid length 2, expected struct InitializeResponse with 3 elements");

  // The version named in the message is the one inside serverInfo, which shows that a nested
  // record's error reaches the caller unchanged. A missing protocolVersion would be no error.
  auto missing_version = jsonrpc::read_record<InitializeResponse>(
      jsonrpc::read_json(R"({"serverInfo":{"name":"s"},"capabilities":{}})")->value);
  ASSERT_FALSE(missing_version.has_value());
  EXPECT_EQ(missing_version.error().message, "missing field `version`");

  // Both members of ServerInfo are required, so here the reported length, 1, is also the true one.
  auto server_info_short = jsonrpc::read_record<ServerInfo>(jsonrpc::read_json(R"(["s"])")->value);
  ASSERT_FALSE(server_info_short.has_value());
  EXPECT_EQ(server_info_short.error().message,
            "invalid length 1, expected struct ServerInfo with 2 elements");

  // The flags arrive in name order, peerMessage before spawn, and bridge is missing; the object
  // form matches by name, so the result is true, true, false.
  auto read = jsonrpc::read_record<InitializeResponse>(
      jsonrpc::read_json(
          R"({"capabilities":{"acp":{"peerMessage":true,"spawn":true}},"protocolVersion":1,"serverInfo":{"name":"tavolen-app","version":"0.1.0"}})")
          ->value);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, (InitializeResponse{ServerInfo{"tavolen-app", "0.1.0"}, 1u,
                                       ServerCapabilities{{}, AcpCapability{true, true, false}}}));
}

// The expected texts are sorted by name at each level, whatever the order of the struct fields:
// capabilities comes before clientInfo although it is declared last. An agent record with no flag
// set is still written, as {}, which differs from having no agent record at all.
TEST(InitializeWritingTest, OnlyPresentMembersInNameOrder) {
  struct Case {
    jsonrpc::Value value;
    const char* text;
  };
  const Case cases[] = {
      {to_json(application_initialize_params()),
       R"({"capabilities":{"acp":{}},"clientInfo":{"name":"tavolen-app","title":"Tavolen","version":"0.1.0"},"protocolVersion":1})"},
      {to_json(client("x")), R"({"clientInfo":{"name":"x"}})"},
      {to_json(InitializeResponse{ServerInfo{"s", "1"}, std::nullopt, ServerCapabilities{}}),
       R"({"capabilities":{},"serverInfo":{"name":"s","version":"1"}})"},
      {to_json(InitializeResponse{ServerInfo{"s", "1"}, std::nullopt,
                                  ServerCapabilities{{}, AcpCapability{}}}),
       R"({"capabilities":{"acp":{}},"serverInfo":{"name":"s","version":"1"}})"},
      {to_json(ServerCapabilities{{"a", "b"}, AcpCapability{false, false, true}}),
       R"({"acp":{"bridge":true},"optOutNotificationMethods":["a","b"]})"},
      {to_json(AcpCapability{true, true, true}),
       R"({"bridge":true,"peerMessage":true,"spawn":true})"},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonrpc::write_json(c.value), c.text);
}

// Runs the whole request step on params texts and compares the written answer with one of two:
// with a version and the agent flags, or without both.
TEST(InitializeHandshakeTest, NegotiatesVersionOneForAnyNonZeroVersion) {
  const ServerInfo server{"tavolen-app", "0.1.0"};
  // No agent record is built in, so the one in the versioned answer must come from the
  // negotiation.
  const ServerCapabilities built{};
  struct Case {
    std::optional<std::string> params;
    const char* answer;
  };
  const char* kVersioned =
      R"({"capabilities":{"acp":{"peerMessage":true,"spawn":true}},"protocolVersion":1,"serverInfo":{"name":"tavolen-app","version":"0.1.0"}})";
  const char* kUnversioned =
      R"({"capabilities":{},"serverInfo":{"name":"tavolen-app","version":"0.1.0"}})";
  // An absent value and the text "null" are separate cases because they enter by different routes,
  // as an empty optional and as a JSON null, and must give the same answer. Version 7 and the
  // largest 32-bit value, 4294967295, are both answered with version 1, while 0 counts as no
  // version.
  const Case cases[] = {
      {jsonrpc::write_json(to_json(application_initialize_params())), kVersioned},
      {std::nullopt, kUnversioned},
      {"null", kUnversioned},
      {R"({"clientInfo":{"name":"x"}})", kUnversioned},
      {R"({"clientInfo":{"name":"x"},"protocolVersion":0})", kUnversioned},
      {R"({"clientInfo":{"name":"x"},"protocolVersion":7})", kVersioned},
      {R"({"clientInfo":{"name":"x"},"protocolVersion":4294967295})", kVersioned},
  };
  for (const Case& c : cases) {
    std::optional<jsonrpc::Value> params;
    // Stays empty when the case has no text, so the handler sees params that are absent and not
    // null.
    if (c.params) params = jsonrpc::read_json(*c.params)->value;
    auto answer = handle_initialize(params, server, built);
    ASSERT_TRUE(answer.has_value()) << c.params.value_or("<absent>");
    EXPECT_EQ(jsonrpc::write_json(*answer), c.answer) << c.params.value_or("<absent>");
  }
}

TEST(InitializeHandshakeTest, KeepsBuiltCapabilitiesAndRefusesBadParams) {
  const ServerInfo server{"core", "2"};
  // Bridge is the one flag that negotiation does not set, so starting with it true shows whether
  // built-in flags are kept.
  const ServerCapabilities built{{"turn/event"}, AcpCapability{false, false, true}};
  InitializeParams versioned = client("x");
  versioned.protocol_version = 1;
  const InitializeResponse answer = answer_initialize(versioned, server, built);
  // Spawn and peer messages were false and are switched on; bridge and the opt-out list come
  // through as built.
  EXPECT_EQ(answer.capabilities,
            (ServerCapabilities{{"turn/event"}, AcpCapability{true, true, true}}));
  EXPECT_EQ(answer.server_info, server);
  // Without a version the capabilities must come back exactly as built, with the two flags still
  // false.
  EXPECT_EQ(answer_initialize(std::nullopt, server, built).capabilities, built);

  // Params that are present but lack clientInfo must give an error and must not fall back to the
  // unversioned answer.
  auto refused = handle_initialize(jsonrpc::Value{{"protocolVersion", 1}}, server, built);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            jsonrpc::JsonRpcErrorObject::invalid_params("missing field `clientInfo`"));
  EXPECT_EQ(negotiate_protocol_version(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tavolen::protocol
