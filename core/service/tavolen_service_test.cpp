/*
 * Checks a service built over a database in a temporary directory: what it holds before its
 * setters run, how a setter passes its component on to the dispatcher, what a repeated call
 * replaces or leaves alone, and how one published notification reaches several subscribers. Each
 * test gets a fixture of its own and builds its services through make_service, so no state passes
 * from one test to the next.
 */
#include "core/service/tavolen_service.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace tavolen::core::service {
namespace {

using tavolen::testing::TempDir;

class TavolenServiceTest : public ::testing::Test {
 protected:
  // The path depends on temp_ alone, so two calls within one test open the same database file.
  std::shared_ptr<TavolenService> make_service() {
    auto db = storage::Db::open(temp_.path() / "tavolen.db");
    EXPECT_TRUE(db.has_value());
    TurnDefaults defaults;
    defaults.model = "m";
    return std::make_shared<TavolenService>(
        "core", "1.0", credentials::CredentialStores::without_keys(temp_.path() / "c.json"),
        nullptr, std::move(*db), defaults);
  }
  // The fixture outlives the locals of a test body, so the directory is still there when they are
  // released.
  TempDir temp_;
};

TEST_F(TavolenServiceTest, ANewServiceHoldsNoOptionalComponent) {
  const auto service = make_service();
  EXPECT_TRUE(service->tool_defs().empty());
  EXPECT_EQ(service->tools(), nullptr);
  EXPECT_FALSE(service->config().has_value());
  EXPECT_FALSE(service->vault_root().has_value());
  EXPECT_EQ(service->started_at(), nullptr);
  EXPECT_EQ(service->self(), nullptr);
  // make_service sets only the model, so these two values come from defaults set elsewhere.
  EXPECT_EQ(service->turn_context().think_mode, "high");
  EXPECT_EQ(service->turn_context().max_output_tokens, 32000u);
  EXPECT_EQ(service->dispatcher().server_name(), "core");
  EXPECT_FALSE(service->dispatcher().config().has_value());
}

TEST_F(TavolenServiceTest, SettersHandTheRequestServerTheSameComponent) {
  const auto service = make_service();
  service->with_config(config::Config(service->db())).with_vault_root("/v").with_data_dir("/d");
  ASSERT_TRUE(service->config().has_value());
  ASSERT_TRUE(service->dispatcher().config().has_value());
  // Both handles share one database: a value set through one reads through the other.
  ASSERT_TRUE(service->config()->set("k", 5).has_value());
  auto read = service->dispatcher().config()->get("k");
  ASSERT_TRUE(read.has_value());
  // The result wraps an optional: the check above says that the read worked, this one that the key
  // holds 5.
  EXPECT_EQ(*read, std::optional<nlohmann::json>(5));
  EXPECT_EQ(*service->dispatcher().vault_root(), std::filesystem::path("/v"));
  // The dispatcher's vault root is not the service's own.
  EXPECT_FALSE(service->vault_root().has_value());
}

TEST_F(TavolenServiceTest, ToolsAppliedTwiceKeepTheSecond) {
  const auto service = make_service();
  service->with_tools(nullptr, {{"a", "first", {}}, {"b", "second", {}}});
  // This call replaces the list instead of adding to it: "a" and "b" go, and one definition is
  // left.
  service->with_tools(nullptr, {{"c", "third", {}}});
  ASSERT_EQ(service->tool_defs().size(), 1u);
  EXPECT_EQ(service->tool_defs()[0].name, "c");
}

TEST_F(TavolenServiceTest, TheSelfHandleIsSetOnce) {
  const auto service = make_service();
  const auto other = make_service();
  service->set_self_handle(service);
  // A different service is passed here, so an overwritten handle would show up as `other` below.
  service->set_self_handle(other);
  EXPECT_EQ(service->self(), service);
}

TEST_F(TavolenServiceTest, EveryConnectionSeesTheServicesNotifications) {
  const auto service = make_service();
  auto first = service->subscribe_events();
  auto second = service->subscribe_events();
  service->publish(jsonrpc::JsonRpcNotification{"stream/entry", jsonrpc::Value{{"entry", 1}}});
  // Each receiver is polled once right after publish, so its copy must already be queued when
  // publish returns.
  for (auto* receiver : {&first, &second}) {
    auto got = receiver->try_recv();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->method, "stream/entry");
  }
}

}  // namespace
}  // namespace tavolen::core::service
