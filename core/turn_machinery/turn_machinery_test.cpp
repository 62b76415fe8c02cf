/*
 * Checks a core built by hand over a database in a temporary directory: what a new one holds, how
 * its tool list is set, described and shared between turns, and how published notifications reach
 * subscribers. The fixture builds a core for each test, which then talks to the turn machinery
 * through the core's `service` handle. Tests that await a coroutine spawn it on an io_context of
 * their own, where nothing runs until `context.run()`; the futures are read only after that.
 */
#include "core/turn_machinery/turn_machinery.h"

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

using service::CoreComponents;

class TurnMachineryTest : public ::testing::Test {
 protected:
  // A core by hand over `components` (each given one the key stores), or
  // over none but those, with the turn machinery over them.
  std::shared_ptr<service::Core> make_core(
      const std::function<void(CoreComponents&, const storage::Db&)>& give = {}) {
    auto db = storage::Db::open(temp_.path() / "tavolen.db");
    EXPECT_TRUE(db.has_value());
    TurnDefaults defaults;
    // Only the model is given here, so the "high" and 32000 that the first test expects do not
    // come from this fixture.
    defaults.model = "m";
    auto components = CoreComponents::with_credentials(
        credentials::CredentialStores::without_keys(temp_.path() / "c.json"));
    // Runs before the machinery is built, so that what a test puts into the components is there
    // when the machinery is made from them.
    if (give) give(components, *db);
    auto machinery = service::turn_machinery_over(components, nullptr, *db, defaults);
    // The components are moved into the core only now, after `turn_machinery_over` has used them.
    return std::make_shared<service::Core>(std::move(machinery), std::move(components),
                                           server::SessionDeps{{"core", "1.0"}, {}});
  }
  // The core is not kept here: the returned handle shares ownership of the machinery and keeps it
  // alive alone.
  std::shared_ptr<TurnMachinery> make_service() { return make_core()->service; }
  // A member of the fixture, so the directory outlives the cores that a test body holds as locals.
  TempDir temp_;
};

TEST_F(TurnMachineryTest, ANewServiceHoldsNoOptionalComponent) {
  const auto core = make_core();
  const auto& service = core->service;
  EXPECT_TRUE(service->tool_defs().empty());
  EXPECT_EQ(service->tools(), nullptr);
  EXPECT_FALSE(core->components.config.has_value());
  EXPECT_FALSE(core->components.vault_root.has_value());
  EXPECT_EQ(core->components.started_at, nullptr);
  EXPECT_EQ(service->turn_context().think_mode, "high");
  EXPECT_EQ(service->turn_context().max_output_tokens, 32000u);
}

TEST_F(TurnMachineryTest, TheFeaturesReadTheComponentsTheServiceHolds) {
  const auto held = make_core([](CoreComponents& components, const storage::Db& db) {
    components.config = config::Config(db);
    components.vault_root = "/v";
    components.data_dir = "/d";
  });
  auto& core = *held;
  // The methods are bound before `core.methods.call` below looks one up by name.
  service::bind_core_methods(core);
  const auto& config = core.service->sources().config;
  // FAIL leaves the test body, so an empty `config` is never dereferenced below.
  if (!config) FAIL() << "the service has no settings store";
  EXPECT_EQ(core.components.vault_root, std::optional<std::filesystem::path>("/v"));
  EXPECT_EQ(core.components.data_dir, std::optional<std::filesystem::path>("/d"));
  // A value the turns set in the one settings store is what "config/get" reads.
  ASSERT_TRUE(config->set("k", 5).has_value());
  boost::asio::io_context context;
  // Spawning only queues the call. `context.run()` carries it out on this thread and returns when
  // no work is left; asking the future first would block with nobody to run the coroutine.
  auto future =
      boost::asio::co_spawn(context, core.methods.call("config/get", jsonrpc::Value{{"key", "k"}}),
                            boost::asio::use_future);
  context.run();
  const auto read = future.get();
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, (jsonrpc::Value{{"key", "k"}, {"value", 5}}));
}

TEST_F(TurnMachineryTest, ToolsAppliedTwiceKeepTheSecond) {
  const auto service = make_service();
  service->with_tools(nullptr, {{"a", "first", {}}, {"b", "second", {}}});
  service->with_tools(nullptr, {{"c", "third", {}}});
  // The second call replaces the list instead of adding to it: two tools, then one, leave one and
  // not three.
  ASSERT_EQ(service->tool_defs().size(), 1u);
  EXPECT_EQ(service->tool_defs()[0].name, "c");
}

TEST_F(TurnMachineryTest, ToolsAreDescribedOnceWhenATurnFirstAsks) {
  const auto service = make_service();
  int described = 0;
  // The counter shows when the description runs: still 0 after it is handed over, then 1 after two
  // requests for the list.
  service->with_tools_described_by(nullptr, [&described] {
    ++described;
    return std::vector<model_client::ToolDef>{{"a", "first", {}}};
  });
  EXPECT_EQ(described, 0);  // the boot does not describe them
  const auto first = service->shared_tool_defs();
  const auto again = service->shared_tool_defs();
  EXPECT_EQ(described, 1);
  // Compares the shared handles, not the tools in them: both requests must yield the very same
  // list.
  EXPECT_EQ(first, again);
  ASSERT_EQ(service->tool_defs().size(), 1u);
  EXPECT_EQ(service->tool_defs()[0].name, "a");
}

TEST_F(TurnMachineryTest, TurnsWithoutMcpToolsShareTheServicesToolList) {
  const auto service = make_service();
  service->with_tools(nullptr, {{"a", "first", {{"type", "object"}}}, {"b", "second", {}}});
  boost::asio::io_context context;
  // Both turns are queued before the context runs. `service` is passed by reference, so it has to
  // live until `context.run()` returns, as it does here.
  auto first = boost::asio::co_spawn(context, turn_tool_set(*service), boost::asio::use_future);
  auto second = boost::asio::co_spawn(context, turn_tool_set(*service), boost::asio::use_future);
  context.run();
  const auto one = first.get();
  const auto other = second.get();
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one, other);  // one list, not a copy per turn
  EXPECT_EQ(*one, service->tool_defs());
}

TEST_F(TurnMachineryTest, EveryConnectionSeesTheServicesNotifications) {
  const auto service = make_service();
  auto first = service->subscribe_events();
  auto second = service->subscribe_events();
  service->publish(jsonrpc::JsonRpcNotification{"stream/entry", jsonrpc::Value{{"entry", 1}}});
  for (auto* receiver : {&first, &second}) {
    // `try_recv` does not wait, so the notification must already be in each receiver's queue when
    // `publish` returns. One receiver taking it must not take it from the other.
    auto got = receiver->try_recv();
    if (!got) FAIL() << "a connection missed the notification";
    EXPECT_EQ(got->method, "stream/entry");
  }
}

}  // namespace
}  // namespace tavolen::core::turn_machinery
