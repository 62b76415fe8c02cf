#include "core/service/build_service.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/config/config.h"
#include "core/storage/app_state.h"
#include "runtime/runtime.h"
#include "testing/file_in_the_way.h"
#include "testing/mcp_servers.h"
#include "testing/temp_dir.h"

namespace tavolen::core::service {
namespace {

using tavolen::testing::put_file_in_the_way;
using tavolen::testing::TempDir;

BootSettings settings_for(std::filesystem::path data_dir) {
  BootSettings settings;
  settings.data_dir = std::move(data_dir);
  settings.model = "claude-test";
  return settings;
}

TEST(BuildServiceTest, BootsOnAFreshDataDirectory) {
  TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  runtime::Runtime runtime(1);
  const auto data_dir = temp.path() / "nested" / "data";

  auto service = build_service(runtime.executor(), nullptr, settings_for(data_dir));
  ASSERT_TRUE(service.has_value()) << service.error().to_string();

  EXPECT_TRUE(std::filesystem::is_regular_file(data_dir / "tavolen.db"));
  EXPECT_TRUE(std::filesystem::is_directory(data_dir / "vault" / ".tavolen"));
  EXPECT_EQ((*service)->dispatcher().server_name(), "tavolen-app");
  EXPECT_EQ((*service)->dispatcher().server_version(), "0.1.0");
  EXPECT_EQ((*service)->turn_context().model, "claude-test");
  // The database the service holds is the one just opened and migrated.
  auto marker = storage::AppState((*service)->db()).set("boot-test", "1");
  EXPECT_TRUE(marker.has_value());
}

TEST(BuildServiceTest, BootsAgainOnTheSameDataDirectory) {
  TempDir temp;
  runtime::Runtime runtime(1);
  {
    auto first = build_service(runtime.executor(), nullptr, settings_for(temp.path()));
    ASSERT_TRUE(first.has_value()) << first.error().to_string();
    ASSERT_TRUE(storage::AppState((*first)->db()).set("kept", "yes").has_value());
  }
  auto second = build_service(runtime.executor(), nullptr, settings_for(temp.path()));
  ASSERT_TRUE(second.has_value()) << second.error().to_string();
  auto kept = storage::AppState((*second)->db()).get("kept");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, std::optional<std::string>("yes"));
}

TEST(BuildServiceTest, ConnectsTheConfiguredMcpServersInTheBackground) {
  TempDir temp;
  runtime::Runtime runtime(2);
  {
    auto db = storage::Db::open(temp.path() / kDatabaseFileName);
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    const auto fake = tavolen::testing::fake_mcp_server("normal");
    ASSERT_TRUE(config::Config(*db).set(
        "mcp_servers", nlohmann::json{{"fake", {{"command", fake.program}, {"args", fake.args}}}}));
  }
  auto service = build_service(runtime.executor(), nullptr, settings_for(temp.path()));
  ASSERT_TRUE(service.has_value()) << service.error().to_string();
  ASSERT_TRUE((*service)->mcp());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(*service)->mcp()->client("fake").has_value()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the server never connected";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ((*service)->mcp()->snapshot().size(), 1u);
}

TEST(BuildServiceTest, StopsWithTheDatabaseErrorWhenTheDataDirectoryIsAFile) {
  TempDir temp;
  runtime::Runtime runtime(1);
  const auto not_a_directory = temp.path() / "plain-file";
  ASSERT_TRUE(put_file_in_the_way(not_a_directory));

  auto service = build_service(runtime.executor(), nullptr, settings_for(not_a_directory));
  ASSERT_FALSE(service.has_value());
  EXPECT_EQ(service.error().kind(), Error::Kind::Io);
  std::error_code expected;
  std::filesystem::create_directories(not_a_directory, expected);
  ASSERT_TRUE(expected);
  EXPECT_EQ(service.error().to_string(), IoError::from(expected).message);
  EXPECT_TRUE(std::filesystem::is_regular_file(not_a_directory));
}

}  // namespace
}  // namespace tavolen::core::service
