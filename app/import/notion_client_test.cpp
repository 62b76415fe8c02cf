/*
 * Runs the Notion client against a local fake server that plays back queued answers and records
 * the requests. The fixture points the API at that server and blocks on the coroutine, so a test
 * reads as plain sequential code: enqueue answers, call, then check the result and the recorded
 * requests.
 */
#include "app/import/notion_client.h"

#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "testing/fake_provider_server.h"
#include "testing/fixed_env.h"

namespace tavolen::app::import {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedResponse;

class NotionClientTest : public ::testing::Test {
 protected:
  // server_ is declared first and so is already constructed when this body asks for its URL. The
  // added "/" makes the first test cover the trimming of trailing slashes.
  NotionClientTest() : runtime_(1) {
    api_ = NotionApi::from_env(
        testing::fixed_env({{"TAVOLEN_NOTION_API_URL", server_.base_url() + "/"}}));
    // Shrinks the back-off unit, so a delay of 120 takes 120 ms instead of two minutes.
    api_.backoff_second = 1ms;
  }

  std::expected<NotionMarkdown, base::Error> retrieve(std::string page_id) {
    return runtime_.block_on(notion_retrieve_markdown(api_, "tok", std::move(page_id)));
  }

  // Without a value the header is left out, which leaves the delay to the client's own fallback.
  static ScriptedResponse rate_limited(std::optional<std::string> retry_after) {
    auto response = ScriptedResponse::with_body(429, "slow down", "text/plain");
    if (retry_after) response.headers.emplace_back("Retry-After", *retry_after);
    return response;
  }

  testing::FakeProviderServer server_;
  runtime::Runtime runtime_;
  NotionApi api_;
};

TEST_F(NotionClientTest, TheBaseComesFromTheEnvironmentElseNotionsHost) {
  EXPECT_EQ(api_.base_url, server_.base_url() + "/v1");
  EXPECT_EQ(NotionApi::from_env(testing::fixed_env({})).base_url, "https://api.notion.com/v1");
}

TEST_F(NotionClientTest, RateLimitedPagesAreRetriedThreeTimesAtMost) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  // Two refusals, then a success: the third answer is the one returned. It has no "truncated"
  // field, so the flag must stay false.
  server_.enqueue(rate_limited("120"));
  server_.enqueue(rate_limited(std::nullopt));
  server_.enqueue(ScriptedResponse::with_body(
      200, R"({"markdown":"# Hi\n","unknown_block_ids":["b1"],"object":"page_markdown"})"));
  const auto page = retrieve(id);
  ASSERT_TRUE(page.has_value()) << page.error().to_string();
  EXPECT_EQ(page->markdown, "# Hi\n");
  EXPECT_FALSE(page->truncated);
  EXPECT_EQ(page->unknown_block_ids, (std::vector<std::string>{"b1"}));
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/v1/pages/" + id + "/markdown");
    EXPECT_EQ(request.header("authorization"), "Bearer tok");
  }

  // Four refusals use up the three retries, and the last one surfaces as the error.
  for (int i = 0; i < 4; ++i) server_.enqueue(rate_limited("0"));
  const auto refused = retrieve(id);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().own_text(),
            "Notion retrieve-markdown failed (429 Too Many Requests): slow down");
  EXPECT_EQ(refused.error().kind(), base::Error::Kind::Http);
  // Three requests from the first call and four from the second; the server's record runs on
  // across calls.
  EXPECT_EQ(server_.requests().size(), 3u + 4u);

  // A 200 answer without the required field fails as a Serde error, not as an Http one.
  server_.enqueue(ScriptedResponse::with_body(200, R"({"truncated":true})"));
  const auto incomplete = retrieve(id);
  ASSERT_FALSE(incomplete.has_value());
  EXPECT_EQ(incomplete.error().own_text(), "missing field `markdown`");
  EXPECT_EQ(incomplete.error().kind(), base::Error::Kind::Serde);
}

}  // namespace
}  // namespace tavolen::app::import
