#include "core/credentials/process_credentials.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tavolen::core::credentials {
namespace {

// Only reads: the stores are built from the real environment, so nothing
// here may set or clear a key.
TEST(ProcessCredentials, BuildsEachStoreOnceAndSharesIt) {
  std::vector<CredentialStore*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = anthropic_credentials().get(); });
  }
  for (auto& thread : threads) thread.join();
  for (auto* store : seen) EXPECT_EQ(store, anthropic_credentials().get());

  EXPECT_EQ(anthropic_credentials()->config_key(), "anthropic_api_key");
  EXPECT_EQ(openai_credentials()->config_key(), "openai_api_key");
  EXPECT_EQ(gemini_credentials()->config_key(), "gemini_api_key");
  EXPECT_NE(openai_credentials().get(), gemini_credentials().get());
}

}  // namespace
}  // namespace tavolen::core::credentials
