#include "core/service/provider_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/model_client/provider_client.h"
#include "core/testing/anthropic_wire.h"
#include "runtime/runtime.h"
#include "testing/fake_provider_server.h"
#include "testing/fixed_env.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::service {
namespace {

namespace fs = std::filesystem;
using credentials::ProviderKind;
using model_client::ModelError;
using model_client::ModelEventStream;
using CallResult = std::expected<ModelEventStream, ModelError>;

// The provider keys "credentials.json" in `dir` holds; none when it has no such file.
std::optional<nlohmann::json> keys_in(const fs::path& dir) {
  const fs::path file = dir / "credentials.json";
  if (!fs::exists(file)) return std::nullopt;
  return nlohmann::json::parse(tavolen::testing::read_file(file));
}

TEST(ProviderKeysTest, KeysAreKeptWhereTheHostsPlaceSays) {
  struct Case {
    const char* name;
    KeysPlace place;
    bool pinned;  // TAVOLEN_VAULT set
    const char* keeper;
  };
  const Case cases[] = {
      {"the environment's directory when pinned", KeysPlace::kByEnvironment, true, "pinned"},
      {"the default data directory when not pinned", KeysPlace::kByEnvironment, false,
       "home/.local/share/Tavolen"},
      {"the data directory, pinned elsewhere or not", KeysPlace::kDataDirectory, true, "data"},
      {"the data directory when not pinned", KeysPlace::kDataDirectory, false, "data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tavolen::testing::TempDir root;
    std::map<std::string, std::string> variables{{"HOME", (root.path() / "home").string()}};
    if (c.pinned) variables["TAVOLEN_VAULT"] = (root.path() / "pinned").string();
    BootSettings settings;
    settings.data_dir = root.path() / "data";
    const auto client =
        provider_client_sharing_keys(settings, c.place, tavolen::testing::fixed_env(variables));
    ASSERT_NE(client, nullptr);
    if (!settings.credentials) FAIL() << "no credential store was set up";
    ASSERT_TRUE(settings.credentials->of(ProviderKind::OpenAi)->set("sk-openai").has_value());
    EXPECT_EQ(keys_in(root.path() / c.keeper), (nlohmann::json{{"openai_api_key", "sk-openai"}}));
    for (const char* other : {"pinned", "home/.local/share/Tavolen", "data"}) {
      if (std::string_view(other) == c.keeper) continue;
      EXPECT_EQ(keys_in(root.path() / other), std::nullopt) << other;
    }
  }
}

runtime::Awaitable<std::optional<CallResult>> call_anthropic(
    const model_client::ProviderClient& client) {
  model_client::ModelPrompt prompt{
      {model_client::Message{model_client::Role::User, {model_client::block::Text{"Hello"}}}},
      "Be brief."};
  model_client::ModelOptions options{"claude-opus-4-8", std::nullopt, std::nullopt, 1024};
  // Started outside the co_await: GCC 12 mishandles temporaries inside one.
  auto streaming = client.stream(std::move(prompt), {}, std::move(options));
  co_return co_await std::move(streaming);
}

TEST(ProviderKeysTest, AKeySavedThroughTheSettingsIsTheKeyTheNextModelCallSends) {
  const tavolen::testing::TempDir root;
  tavolen::testing::FakeProviderServer server;
  runtime::Runtime runtime(1);
  BootSettings settings;
  settings.data_dir = root.path() / "data";
  const auto client = provider_client_sharing_keys(
      settings, KeysPlace::kDataDirectory,
      tavolen::testing::fixed_env(
          {{"HOME", (root.path() / "home").string()}, {"ANTHROPIC_BASE_URL", server.base_url()}}));

  // No key yet: refused before anything is sent.
  const auto refusing = runtime.block_on(call_anthropic(*client));
  if (!refusing) FAIL() << "the first call was aborted";
  const CallResult& refused = *refusing;
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(server.requests().empty());

  if (!settings.credentials) FAIL() << "no credential store was set up";
  ASSERT_TRUE(settings.credentials->of(ProviderKind::Anthropic)->set("sk-ant-saved").has_value());
  server.enqueue(tavolen::testing::ScriptedResponse::event_stream({model_client::message_stop()}));
  const auto sending = runtime.block_on(call_anthropic(*client));
  if (!sending) FAIL() << "the second call was aborted";
  const CallResult& sent = *sending;
  ASSERT_TRUE(sent.has_value()) << sent.error().to_string();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("x-api-key"), "sk-ant-saved");
}

}  // namespace
}  // namespace tavolen::core::service
