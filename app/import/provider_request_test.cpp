/*
 * Runs real requests against a scripted local server and checks what the caller gets back, then
 * checks the status texts on their own. Each request takes an answer queued beforehand, so enqueue
 * comes before send.
 */
#include "app/import/provider_request.h"

#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "testing/fake_provider_server.h"

namespace tavolen::app::import {
namespace {

using testing::ScriptedResponse;

class ProviderRequestTest : public ::testing::Test {
 protected:
  std::expected<ProviderResponse, base::Error> send(std::size_t limit = kProviderBodyLimit) {
    core::http::HttpRequest request;
    request.method = "GET";
    request.url = server_.base_url() + "/x";
    return runtime_.block_on(send_provider_request(std::move(request), limit));
  }

  // Declared before the runtime and therefore destroyed after it, so the server outlasts whatever
  // the runtime still holds.
  testing::FakeProviderServer server_;
  runtime::Runtime runtime_{1};
};

TEST_F(ProviderRequestTest, TheAnswerCarriesStatusRetryAfterAndTheWholeBody) {
  auto limited = ScriptedResponse::with_body(429, "wait", "text/plain");
  // Two headers of the same name: the first value, "7", is the one expected back.
  limited.headers = {{"Retry-After", "7"}, {"Retry-After", "9"}};
  server_.enqueue(std::move(limited));
  const auto answer = send();
  ASSERT_TRUE(answer.has_value()) << answer.error().to_string();
  EXPECT_EQ(answer->status, 429);
  EXPECT_EQ(answer->retry_after, "7");
  EXPECT_EQ(answer->body, "wait");

  server_.enqueue(ScriptedResponse::with_body(200, std::string(100, 'x')));
  // One byte under the body's 100, the closest limit that must still fail.
  const auto too_long = send(99);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().own_text(), "response body exceeds 99 bytes");
  EXPECT_EQ(too_long.error().kind(), base::Error::Kind::Http);
}

TEST(StatusWithReasonTest, KnownStatusesCarryTheirPhrase) {
  EXPECT_EQ(status_with_reason(429), "429 Too Many Requests");
  EXPECT_EQ(status_with_reason(401), "401 Unauthorized");
  EXPECT_EQ(status_with_reason(599), "599");
}

}  // namespace
}  // namespace tavolen::app::import
