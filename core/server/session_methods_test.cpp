/*
 * Sends handshake calls through a real method table and compares the answers as exact JSON text or
 * whole error objects. Each test builds its own Handshake, and answer() runs one call to
 * completion on a private io_context, so successive calls share nothing but the table. That is
 * what lets a second "initialize" show whether the first left anything behind.
 */
#include "core/server/session_methods.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace tavolen::core::server {
namespace {

using jsonrpc::JsonRpcErrorObject;
using jsonrpc::Value;
using protocol::AcpCapability;
using protocol::ServerCapabilities;

// A table holding only the handshake of a core with this identity.
class Handshake {
 public:
  Handshake(std::string name, std::string version, ServerCapabilities capabilities) {
    bind_session_methods(methods_,
                         {{std::move(name), std::move(version)}, std::move(capabilities)});
  }
  const MethodTable& methods() const { return methods_; }

 private:
  MethodTable methods_;
};

// Turns the table's coroutine into a plain blocking call; an exception thrown inside it would
// resurface from get().
RequestResult answer(const Handshake& core, std::string method, std::optional<Value> params) {
  boost::asio::io_context context;
  auto future = boost::asio::co_spawn(
      context, core.methods().call(std::move(method), std::move(params)), boost::asio::use_future);
  // Spawning only queues the coroutine. This thread has to run the context before get(), which
  // would otherwise wait forever.
  context.run();
  return future.get();
}

// Asks for version 3; the expected answer still says 1.
const Value kVersionedParams = Value::parse(R"({"clientInfo":{"name":"x"},"protocolVersion":3})");

TEST(SessionMethodsTest, InitializeAnswersWithTheIdentityItWasBuiltWith) {
  const Handshake dispatcher("core-x", "9.9", ServerCapabilities{});

  auto first = answer(dispatcher, "initialize", kVersionedParams);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // Text comparison also pins the key order, and that the unset bridge flag is omitted, not
  // written as false.
  EXPECT_EQ(
      first->dump(),
      R"({"capabilities":{"acp":{"peerMessage":true,"spawn":true}},"protocolVersion":1,"serverInfo":{"name":"core-x","version":"9.9"}})");

  // The handshake keeps no state: a second, unversioned one is answered as if it came first.
  auto second = answer(dispatcher, "initialize", std::nullopt);
  // Without params there is no negotiation, so "acp" and "protocolVersion" must both be gone.
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->dump(),
            R"({"capabilities":{},"serverInfo":{"name":"core-x","version":"9.9"}})");
}

TEST(SessionMethodsTest, InitializeStartsFromTheBuiltCapabilities) {
  // A capability the core was built with survives negotiation; only spawn and
  // peer messages are switched on.
  const Handshake dispatcher("s", "1",
                             ServerCapabilities{{"turn/event"}, AcpCapability{false, false, true}});
  auto negotiated = answer(dispatcher, "initialize", kVersionedParams);
  ASSERT_TRUE(negotiated.has_value());
  EXPECT_EQ(
      (*negotiated)["capabilities"].dump(),
      R"({"acp":{"bridge":true,"peerMessage":true,"spawn":true},"optOutNotificationMethods":["turn/event"]})");

  // Version 0 negotiates nothing: the built capabilities come back unchanged, their false flags
  // left out.
  auto plain = answer(dispatcher, "initialize",
                      Value::parse(R"({"clientInfo":{"name":"x"},"protocolVersion":0})"));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ((*plain)["capabilities"].dump(),
            R"({"acp":{"bridge":true},"optOutNotificationMethods":["turn/event"]})");
  EXPECT_FALSE(plain->contains("protocolVersion"));
}

TEST(SessionMethodsTest, InitializeRefusesUnreadableParams) {
  const Handshake dispatcher("s", "1", ServerCapabilities{});
  // An explicit null for clientInfo is refused, although leaving out the params altogether is
  // accepted.
  auto refused = answer(dispatcher, "initialize", Value::parse(R"({"clientInfo":null})"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            JsonRpcErrorObject::invalid_params("invalid type: null, expected struct ClientInfo"));
}

TEST(SessionMethodsTest, UnknownMethodsAreNotFound) {
  const Handshake dispatcher("s", "1", ServerCapabilities{});
  for (const char* method : {"thread/list/", "no/such", ""}) {
    auto refused = answer(dispatcher, method, Value::object());
    ASSERT_FALSE(refused.has_value()) << method;
    EXPECT_EQ(refused.error(),
              JsonRpcErrorObject::make(-32601, std::string("Method not found: ") + method));
  }
}

TEST(SessionMethodsTest, BindsInitializeWithOptionalParams) {
  const Handshake dispatcher("s", "1", ServerCapabilities{});
  const MethodTable::Entry* initialize = dispatcher.methods().find("initialize");
  // Must stop the test here, since the next line dereferences the entry.
  ASSERT_NE(initialize, nullptr);
  // This rule is what lets "initialize" be called with no params.
  EXPECT_EQ(initialize->params_rule, jsonrpc::ParamsRule::kAbsentReadsAsNull);
}

}  // namespace
}  // namespace tavolen::core::server
