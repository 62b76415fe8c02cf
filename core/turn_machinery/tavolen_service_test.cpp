/*
 * Checks the assembled service from outside: what a bare one holds, that features reach the same
 * components, that tool lists are replaced and shared, and that notifications reach each
 * subscriber. The tests build their service through one fixture over a real database in a
 * temporary directory. Coroutines are spawned on a local io_context, which the test then runs to
 * the end before reading the futures.
 */
#include "core/turn_machinery/tavolen_service.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/service/build_service.h"
#include "core/turn_machinery/turn_tools.h"
#include "testing/temp_dir.h"

namespace tavolen::core::turn_machinery {
namespace {

using tavolen::testing::TempDir;

// Builds services with no provider client and with credential stores that hold no keys.
class TavolenServiceTest : public ::testing::Test {
 protected:
  // A service over `components` (each given one the key stores), or over
  // none but those.
  std::shared_ptr<TavolenService> make_service(
      const std::function<void(CoreComponents&, const storage::Db&)>& give = {}) {
    auto db = storage::Db::open(temp_.path() / "tavolen.db");
    EXPECT_TRUE(db.has_value());
    TurnDefaults defaults;
    defaults.model = "m";
    auto components = CoreComponents::with_credentials(
        credentials::CredentialStores::without_keys(temp_.path() / "c.json"));
    // Runs before the service is built, because the components are moved into it on the next line;
    // the database is still usable here for the same reason.
    if (give) give(components, *db);
    return std::make_shared<TavolenService>(std::move(components), nullptr, std::move(*db),
                                            defaults);
  }
  // A fixture member outlives the locals of the test body, so the directory remains while the
  // service has its database open.
  TempDir temp_;
};

TEST_F(TavolenServiceTest, ANewServiceHoldsNoOptionalComponent) {
  const auto service = make_service();
  EXPECT_TRUE(service->tool_defs().empty());
  EXPECT_EQ(service->tools(), nullptr);
  EXPECT_FALSE(service->components().config.has_value());
  EXPECT_FALSE(service->components().vault_root.has_value());
  EXPECT_EQ(service->components().started_at, nullptr);
  // make_service sets only the model, so these two values are the defaults of TurnDefaults itself.
  EXPECT_EQ(service->turn_context().think_mode, "high");
  EXPECT_EQ(service->turn_context().max_output_tokens, 32000u);
}

TEST_F(TavolenServiceTest, TheFeaturesReadTheComponentsTheServiceHolds) {
  const auto service = make_service([](CoreComponents& components, const storage::Db& db) {
    components.config = config::Config(db);
    components.vault_root = "/v";
    components.data_dir = "/d";
  });
  // The core is built over the same service the test holds, so a value written through one must be
  // readable through the other.
  service::Core core(service, server::SessionDeps{{"core", "1.0"}, {}});
  service::bind_core_methods(core);
  const auto& config = service->components().config;
  // FAIL returns from the test, so the accesses to `config` below happen only when it has a value.
  if (!config) FAIL() << "the service has no settings store";
  EXPECT_EQ(service->components().vault_root, std::optional<std::filesystem::path>("/v"));
  EXPECT_EQ(service->components().data_dir, std::optional<std::filesystem::path>("/d"));
  // A value the turns set in the one settings store is what "config/get" reads.
  ASSERT_TRUE(config->set("k", 5).has_value());
  boost::asio::io_context context;
  auto future =
      boost::asio::co_spawn(context, core.methods.call("config/get", jsonrpc::Value{{"key", "k"}}),
                            boost::asio::use_future);
  // co_spawn only queues the call. Without running the context first, future.get() would block for
  // good, as no other thread drives it.
  context.run();
  const auto read = future.get();
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, (jsonrpc::Value{{"key", "k"}, {"value", 5}}));
}

TEST_F(TavolenServiceTest, ToolsAppliedTwiceKeepTheSecond) {
  const auto service = make_service();
  service->with_tools(nullptr, {{"a", "first", {}}, {"b", "second", {}}});
  service->with_tools(nullptr, {{"c", "third", {}}});
  // One entry shows replacement; appending to the first list would have given three.
  ASSERT_EQ(service->tool_defs().size(), 1u);
  EXPECT_EQ(service->tool_defs()[0].name, "c");
}

TEST_F(TavolenServiceTest, TurnsWithoutMcpToolsShareTheServicesToolList) {
  const auto service = make_service();
  service->with_tools(nullptr, {{"a", "first", {{"type", "object"}}}, {"b", "second", {}}});
  boost::asio::io_context context;
  // Both listings are queued before the context runs, as two turns asking at the same time would
  // be.
  auto first = boost::asio::co_spawn(context, turn_tool_set(*service), boost::asio::use_future);
  auto second = boost::asio::co_spawn(context, turn_tool_set(*service), boost::asio::use_future);
  context.run();
  const auto one = first.get();
  const auto other = second.get();
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one, other);  // one list, not a copy per turn
  // The comparison above is of pointers; this one is of contents, so the shared list is also the
  // right one.
  EXPECT_EQ(*one, service->tool_defs());
}

TEST_F(TavolenServiceTest, EveryConnectionSeesTheServicesNotifications) {
  const auto service = make_service();
  // Both receivers subscribe before the publish, since a broadcast does not reach back to later
  // subscribers.
  auto first = service->subscribe_events();
  auto second = service->subscribe_events();
  service->publish(jsonrpc::JsonRpcNotification{"stream/entry", jsonrpc::Value{{"entry", 1}}});
  for (auto* receiver : {&first, &second}) {
    // try_recv does not wait, so the notification must already be queued for each receiver when
    // publish returns.
    auto got = receiver->try_recv();
    if (!got) FAIL() << "a connection missed the notification";
    EXPECT_EQ(got->method, "stream/entry");
  }
}

}  // namespace
}  // namespace tavolen::core::turn_machinery
