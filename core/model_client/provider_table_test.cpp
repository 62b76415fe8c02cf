/*
 * Tests how a base URL is chosen from the environment and which HTTP request each kind's client
 * prepares from it. The first test passes fixed environments to provider_base_url and to the table
 * built by from_env. The second builds the whole table at one made-up host, so the differences
 * between the URLs come from the clients alone. Requests are inspected as prepared; nothing here
 * sends them.
 */
#include "core/model_client/provider_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "testing/fixed_env.h"

namespace tavolen::core::model_client {
namespace {

using tavolen::testing::fixed_env;
using Header = std::pair<std::string, std::string>;

TEST(ProviderTable, BaseUrlsComeFromTheProvidersVariablesElseThePublicEndpoints) {
  const struct {
    Provider provider;
    const char* variable;
    const char* public_endpoint;
  } cases[] = {
      {Provider::Anthropic, "ANTHROPIC_BASE_URL", "https://api.anthropic.com"},
      {Provider::OpenAi, "OPENAI_BASE_URL", "https://api.openai.com"},
      {Provider::Gemini, "GEMINI_BASE_URL", "https://generativelanguage.googleapis.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    EXPECT_EQ(provider_base_url(c.provider, fixed_env({})), c.public_endpoint);
    // A variable that is set but empty must act like one that is not set.
    EXPECT_EQ(provider_base_url(c.provider, fixed_env({{c.variable, ""}})), c.public_endpoint);
    // Only the provider's own variable counts.
    std::map<std::string, std::string> variables = {{"ANTHROPIC_BASE_URL", "http://127.0.0.1:7"},
                                                    {"OPENAI_BASE_URL", "http://127.0.0.1:8"},
                                                    {"GEMINI_BASE_URL", "http://127.0.0.1:9"}};
    // Overwrites one of the three while the others keep their own ports. If OpenAI's lookup read
    // Gemini's variable, the result would end in 9 instead of 8080.
    variables[c.variable] = "http://127.0.0.1:8080";
    const auto env = fixed_env(variables);
    EXPECT_EQ(provider_base_url(c.provider, env), "http://127.0.0.1:8080");
    EXPECT_EQ(ProviderTable::from_env(env).of(c.provider).base_url(), "http://127.0.0.1:8080");
  }
}

// Each kind gets its own wire: endpoint, the key's header, and whether a key
// is checked before it is kept.
TEST(ProviderTable, GivesEachKindItsOwnWire) {
  const ProviderTable table = ProviderTable::at("http://h:1//");
  const ModelOptions options{"gemini-3.5-flash", std::nullopt, std::nullopt, 1024};
  const struct {
    Provider provider;
    const char* name;
    const char* url;
    Header key_header;
  } cases[] = {
      {Provider::Anthropic, "anthropic", "http://h:1/v1/messages", {"x-api-key", "k"}},
      {Provider::OpenAi, "openai", "http://h:1/v1/responses", {"authorization", "Bearer k"}},
      {Provider::Gemini,
       "gemini",
       "http://h:1/v1beta/models/gemini-3.5-flash:streamGenerateContent?alt=sse",
       {"x-goog-api-key", "k"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelProvider& provider = table.of(c.provider);
    EXPECT_EQ(provider_name(c.provider), c.name);
    EXPECT_EQ(provider.base_url(), "http://h:1");
    const PreparedModelRequest request = provider.stream("k", {}, {}, options);
    EXPECT_EQ(request.http.method, "POST");
    EXPECT_EQ(request.http.url, c.url);
    ASSERT_FALSE(request.http.headers.empty());
    // The key's header has to come first in the list, since just the front one is compared.
    EXPECT_EQ(request.http.headers.front(), c.key_header);
    EXPECT_EQ(provider.key_check("k").has_value(), c.provider == Provider::Anthropic);
  }

  const auto check = table.of(Provider::Anthropic).key_check("sk-ant");
  // FAIL returns from the test, so the optional is not dereferenced below when it is empty.
  if (!check) FAIL() << "Anthropic checks its keys";
  EXPECT_EQ(check->http.method, "GET");
  EXPECT_EQ(check->http.url, "http://h:1/v1/models");
  EXPECT_EQ(check->http.headers,
            (std::vector<Header>{{"x-api-key", "sk-ant"}, {"anthropic-version", "2023-06-01"}}));
  // The refusal text is taken from the error's message in the JSON; an empty body gives a fixed
  // text instead.
  EXPECT_EQ(check->refusal_message(R"({"error":{"message":"invalid x-api-key"}})"),
            "invalid x-api-key");
  EXPECT_EQ(check->refusal_message(""), "no response body");
}

}  // namespace
}  // namespace tavolen::core::model_client
