/*
 * Exercises a Dispatcher from the outside: each test builds one from a name, a version,
 * capabilities and credential stores, then inspects its accessors and bound methods or sends it a
 * request by method name. Requests go through answer(), which drives the handler's coroutine to
 * its end and hands back the value or the error object. Successful replies are compared as JSON
 * text, so a change in member order or in which members are left out fails a test too. Most
 * dispatchers are built without optional components, so the error for a missing one can be checked
 * word for word.
 */
#include "core/server/dispatcher.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "jsonrpc/json_writer.h"
#include "testing/temp_dir.h"

namespace tavolen::core::server {
namespace {

using jsonrpc::JsonRpcErrorObject;
using jsonrpc::Value;
using protocol::AcpCapability;
using protocol::ServerCapabilities;
using tavolen::testing::TempDir;

// Runs one request to completion on an event loop of its own. The coroutine finishes before this
// returns, so borrowing the dispatcher by reference is enough. An exception thrown by a handler
// comes out of future.get() in the calling test.
RequestResult answer(const Dispatcher& dispatcher, std::string method,
                     std::optional<Value> params) {
  boost::asio::io_context context;
  auto future = boost::asio::co_spawn(
      context, dispatcher.handle_request(std::move(method), std::move(params)),
      boost::asio::use_future);
  // co_spawn only queues the coroutine; run() executes it and returns when no work is left.
  // Calling get() first would block this thread forever, as nothing else runs the context.
  context.run();
  return future.get();
}

// Stores for the tests that never set a key, pointed at a path that is not meant to exist.
credentials::CredentialStores keyless() {
  return credentials::CredentialStores::without_keys("/nonexistent/credentials.json");
}

// Version 3 gets the full handshake: the reply carries protocolVersion 1, the server's own number
// and not an echo, with spawn and peerMessage on.
const Value kVersionedParams = Value::parse(R"({"clientInfo":{"name":"x"},"protocolVersion":3})");

TEST(DispatcherTest, InitializeAnswersWithTheIdentityItWasBuiltWith) {
  const Dispatcher dispatcher("core-x", "9.9", ServerCapabilities{}, keyless());
  EXPECT_EQ(dispatcher.server_name(), "core-x");
  EXPECT_EQ(dispatcher.server_version(), "9.9");

  auto first = answer(dispatcher, "initialize", kVersionedParams);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // Flags that are false are left out of the text, which is why no "bridge" member appears here.
  EXPECT_EQ(
      first->dump(),
      R"({"capabilities":{"acp":{"peerMessage":true,"spawn":true}},"protocolVersion":1,"serverInfo":{"name":"core-x","version":"9.9"}})");

  // The handshake keeps no state: a second, unversioned one is answered as if it came first.
  auto second = answer(dispatcher, "initialize", std::nullopt);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->dump(),
            R"({"capabilities":{},"serverInfo":{"name":"core-x","version":"9.9"}})");
  // Negotiation works on the reply alone; what it switched on is not written back to the
  // dispatcher.
  EXPECT_EQ(dispatcher.capabilities(), ServerCapabilities{});
}

TEST(DispatcherTest, InitializeStartsFromTheBuiltCapabilities) {
  // A capability the core was built with survives negotiation; only spawn and
  // peer messages are switched on.
  const Dispatcher dispatcher(
      "s", "1", ServerCapabilities{{"turn/event"}, AcpCapability{false, false, true}}, keyless());
  auto negotiated = answer(dispatcher, "initialize", kVersionedParams);
  ASSERT_TRUE(negotiated.has_value());
  EXPECT_EQ(
      (*negotiated)["capabilities"].dump(),
      R"({"acp":{"bridge":true,"peerMessage":true,"spawn":true},"optOutNotificationMethods":["turn/event"]})");

  // Version 0 counts as no version: the reply has the built capabilities, without spawn,
  // peerMessage or a protocolVersion. Sending it after the versioned request also shows that the
  // earlier one left nothing behind.
  auto plain = answer(dispatcher, "initialize",
                      Value::parse(R"({"clientInfo":{"name":"x"},"protocolVersion":0})"));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ((*plain)["capabilities"].dump(),
            R"({"acp":{"bridge":true},"optOutNotificationMethods":["turn/event"]})");
  EXPECT_FALSE(plain->contains("protocolVersion"));
}

TEST(DispatcherTest, InitializeRefusesUnreadableParams) {
  const Dispatcher dispatcher("s", "1", ServerCapabilities{}, keyless());
  // Leaving the params out is accepted, as the first test shows, but a clientInfo that is present
  // and null is refused.
  auto refused = answer(dispatcher, "initialize", Value::parse(R"({"clientInfo":null})"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            JsonRpcErrorObject::invalid_params("invalid type: null, expected struct ClientInfo"));
}

TEST(DispatcherTest, UnknownMethodsAreNotFound) {
  const Dispatcher dispatcher("s", "1", ServerCapabilities{}, keyless());
  // Names are matched exactly: a trailing slash is not trimmed to find a method.
  for (const char* method : {"thread/list/", "no/such", ""}) {
    auto refused = answer(dispatcher, method, Value::object());
    ASSERT_FALSE(refused.has_value()) << method;
    EXPECT_EQ(refused.error(),
              JsonRpcErrorObject::make(-32601, std::string("Method not found: ") + method));
  }
}

TEST(DispatcherTest, BindsInitializeWithOptionalParams) {
  const Dispatcher dispatcher("s", "1", ServerCapabilities{}, keyless());
  const MethodTable::Entry* initialize = dispatcher.methods().find("initialize");
  ASSERT_NE(initialize, nullptr);
  // The optional rule is what lets initialize be answered when a request carries no params at all.
  EXPECT_EQ(initialize->params_rule, jsonrpc::ParamsRule::kOptional);
}

TEST(DispatcherTest, BindsTheFiftySevenMethodsOfTheRequestServer) {
  const Dispatcher dispatcher("s", "1", ServerCapabilities{}, keyless());
  // An exact count, so adding or dropping a binding in the dispatcher means changing this number
  // along with it.
  EXPECT_EQ(dispatcher.methods().size(), 57u);
  // The methods of the service's own features and of the components this
  // build lacks are bound into the same table by the composition root.
  for (const char* elsewhere :
       {"turn/send", "model/get", "model/set", "turn/cancel", "agent/spawn", "turn/reroute",
        "recall/query", "agent/cancel", "agent/result", "turn/approve", "workflows/run",
        "agent/redirect", "recall/factEdit", "resource/ownership", "agent/list", "ui_layout/get"}) {
    // A name bound here as well would collide once the composition root adds its own: the table
    // keeps the first binding and records the second as rebound.
    EXPECT_EQ(dispatcher.methods().find(elsewhere), nullptr) << elsewhere;
  }
  for (const char* own : {"approvals/respond", "thread/append_notice", "fs/previewImage"}) {
    EXPECT_NE(dispatcher.methods().find(own), nullptr) << own;
  }
}

// Checks that an accessor failed with a plain -32603 error carrying no data, and returns its
// message for the caller to compare.
template <class T>
std::string absence_of(const Component<T>& component) {
  EXPECT_FALSE(component.has_value());
  // Reading error() of a component that is there would be undefined behaviour, so a word that
  // matches no expected message is returned instead.
  if (component) return "present";
  EXPECT_EQ(component.error().code, -32603);
  EXPECT_FALSE(component.error().data.has_value());
  return component.error().message;
}

TEST(DispatcherTest, EachAbsentComponentIsNamedByItsAccessor) {
  const Dispatcher d("s", "1", ServerCapabilities{}, keyless());
  EXPECT_EQ(absence_of(d.threads()), "this server has no thread store");
  EXPECT_EQ(absence_of(d.spaces()), "no spaces manager");
  EXPECT_EQ(absence_of(d.projects()), "no projects manager");
  EXPECT_EQ(absence_of(d.skills()), "no skills manager");
  EXPECT_EQ(absence_of(d.vault_root()), "no vault root");
  EXPECT_EQ(absence_of(d.memory()), "no memory store");
  EXPECT_EQ(absence_of(d.approvals()), "no approval queue");
  // This text reaches clients: the config/get request in the next test fails with it.
  EXPECT_EQ(absence_of(d.config()), "no config store");
  EXPECT_EQ(absence_of(d.stream()), "no stream store");
  EXPECT_EQ(absence_of(d.topics()), "no topic store");
  EXPECT_EQ(absence_of(d.mcp()), "no MCP manager");
  EXPECT_EQ(absence_of(d.data_dir()), "no data dir");
}

TEST(DispatcherTest, FileMethodsWithoutAVaultRootHaveNoWorkspace) {
  Dispatcher dispatcher("s", "1", ServerCapabilities{}, keyless());
  // The file methods answer a missing vault root with an invalid-params error of their own, not
  // with the accessor's "no vault root".
  auto refused = answer(dispatcher, "fs/readFile", Value::parse(R"({"path":"a"})"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), JsonRpcErrorObject::invalid_params("no workspace configured"));

  dispatcher.with_vault_root("/vault");
  dispatcher.with_data_dir("/data");
  ASSERT_TRUE(dispatcher.vault_root().has_value());
  EXPECT_EQ(*dispatcher.vault_root(), std::filesystem::path("/vault"));
  EXPECT_EQ(*dispatcher.data_dir(), std::filesystem::path("/data"));
  // The root and data directory do not stand in for the other components, so config/get still
  // reports its missing store.
  auto config = answer(dispatcher, "config/get", Value::parse(R"({"key":"k"})"));
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message, "no config store");
}

TEST(DispatcherTest, AuthStatusReadsEachProvidersStore) {
  TempDir temp;
  auto stores = credentials::CredentialStores::without_keys(temp.path() / "credentials.json");
  // The key is set before the stores are passed to the dispatcher, and only for one provider, so
  // the others must still report "none".
  ASSERT_TRUE(stores.of(credentials::ProviderKind::OpenAi)->set("sk-x").has_value());
  const Dispatcher dispatcher("s", "1", ServerCapabilities{}, stores);
  auto status = answer(dispatcher, "auth/status", std::nullopt);
  ASSERT_TRUE(status.has_value());
  // The top-level pair stays false and "none" although openai has a key, so it is no summary of
  // the providers. The reply tells where a key comes from but does not contain the key.
  EXPECT_EQ(jsonrpc::write_json(*status),
            R"({"configured":false,"providers":{"anthropic":{"configured":false,"source":"none"},)"
            R"("gemini":{"configured":false,"source":"none"},"openai":{"configured":true,)"
            R"("source":"stored"}},"source":"none"})");
}

}  // namespace
}  // namespace tavolen::core::server
