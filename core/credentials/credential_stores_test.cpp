/*
 * Checks that loading turns an environment table and a credentials.json file into one store per
 * provider kind, with the environment winning over the file. The tests that load stores pass a
 * fixed table whose TAVOLEN_VAULT names a fresh temporary directory, which is where the key file
 * lives. A key set through a copy is then looked for in the original and in a new load from the
 * same directory.
 */
#include "core/credentials/credential_stores.h"

#include <gtest/gtest.h>

#include "testing/fixed_env.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::credentials {
namespace {

TEST(CredentialStores, LoadsOneStorePerProviderFromTheEnvironmentOrTheDataDirectory) {
  tavolen::testing::TempDir data;
  tavolen::testing::write_file(data.path() / "credentials.json",
                               R"({"openai_api_key":"sk-file","gemini_api_key":"g-file"})");
  // The spaces around the Anthropic key must be gone from the loaded value. Gemini has a key in
  // both places, so g-env has to win over g-file, while OpenAI has no variable here and falls back
  // to sk-file.
  const auto env = tavolen::testing::fixed_env({{"TAVOLEN_VAULT", data.path().string()},
                                                {"ANTHROPIC_API_KEY", " sk-env "},
                                                {"GOOGLE_API_KEY", "g-env"}});
  const CredentialStores stores = CredentialStores::load(env);

  const struct {
    ProviderKind kind;
    const char* config_key;
    const char* key;
    bool from_env;
  } cases[] = {
      {ProviderKind::Anthropic, "anthropic_api_key", "sk-env", true},
      {ProviderKind::OpenAi, "openai_api_key", "sk-file", false},
      {ProviderKind::Gemini, "gemini_api_key", "g-env", true},
  };
  for (const auto& c : cases) {
    const auto& store = stores.of(c.kind);
    ASSERT_NE(store, nullptr) << c.config_key;
    EXPECT_EQ(store->config_key(), c.config_key);
    EXPECT_EQ(store->get(), c.key) << c.config_key;
    EXPECT_EQ(store->from_env(), c.from_env) << c.config_key;
  }
  EXPECT_NE(stores.of(ProviderKind::OpenAi), stores.of(ProviderKind::Gemini));
}

TEST(CredentialStores, CopiesShareTheStores) {
  tavolen::testing::TempDir data;
  const CredentialStores stores = CredentialStores::load(
      tavolen::testing::fixed_env({{"TAVOLEN_VAULT", data.path().string()}}));
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is what is tested
  const CredentialStores copy = stores;
  // The new key has to reach the file as well as the shared stores: the second load below gets the
  // same directory and no key variable, so it can find sk-new only on disk.
  ASSERT_TRUE(copy.of(ProviderKind::OpenAi)->set("sk-new").has_value());
  EXPECT_EQ(stores.of(ProviderKind::OpenAi)->get(), "sk-new");
  EXPECT_EQ(
      CredentialStores::load(tavolen::testing::fixed_env({{"TAVOLEN_VAULT", data.path().string()}}))
          .of(ProviderKind::OpenAi)
          ->get(),
      "sk-new");
}

TEST(CredentialStores, KeyVariablesFollowTheProvider) {
  const auto none = tavolen::testing::fixed_env({});
  EXPECT_EQ(key_variable_of(ProviderKind::Anthropic, none), "ANTHROPIC_API_KEY");
  EXPECT_EQ(key_variable_of(ProviderKind::OpenAi, none), "OPENAI_API_KEY");
  EXPECT_EQ(key_variable_of(ProviderKind::Gemini, none), "GEMINI_API_KEY");
  // GOOGLE_API_KEY is the answer when it is the one set; with neither set, as above, the name
  // falls back to GEMINI_API_KEY.
  EXPECT_EQ(
      key_variable_of(ProviderKind::Gemini, tavolen::testing::fixed_env({{"GOOGLE_API_KEY", "g"}})),
      "GOOGLE_API_KEY");
}

}  // namespace
}  // namespace tavolen::core::credentials
