/*
 * Talks to the Notion API: lists the pages a token can reach and fetches one page as Markdown.
 * Both coroutines build their requests through notion_request, send them with
 * send_provider_request, and turn a status outside 200 to 299 into a refusal error before parsing
 * the body. The search gathers results across cursors, while the page fetch repeats itself when
 * rate-limited. They share no state; what they need comes in as arguments.
 */
#include "app/import/notion_client.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "app/import/provider_errors.h"
#include "app/import/provider_request.h"
#include "base/log.h"
#include "base/try.h"
#include "runtime/sleep.h"

namespace tavolen::app::import {

namespace {

using nlohmann::json;

// The path is appended to the base as it stands, so it must begin with "/".
core::http::HttpRequest notion_request(const NotionApi& api, std::string method,
                                       const std::string& path, const std::string& access_token) {
  core::http::HttpRequest request;
  request.method = std::move(method);
  request.url = api.base_url + path;
  request.headers = {{"Authorization", "Bearer " + access_token},
                     {"Notion-Version", kNotionVersion}};
  request.limits.total = api.total_timeout;
  return request;
}

core::http::HttpRequest search_request(const NotionApi& api, const std::string& access_token,
                                       const std::optional<std::string>& cursor) {
  json body = {{"filter", {{"property", "object"}, {"value", "page"}}}, {"page_size", 100}};
  // The first request has no cursor and leaves the field out; later ones send the cursor from the
  // answer before.
  if (cursor) body["start_cursor"] = *cursor;
  auto request = notion_request(api, "POST", "/search", access_token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body.dump();
  return request;
}

bool succeeded(const ProviderResponse& response) {
  return response.status >= 200 && response.status <= 299;
}

std::expected<NotionMarkdown, base::Error> parse_markdown(std::string_view body) {
  const json decoded = TRY(parse_answer_json(body));
  const auto markdown = decoded.is_object() ? decoded.find("markdown") : decoded.end();
  // A "markdown" value that is not a string is reported with the same text as an absent one.
  if (!decoded.is_object() || markdown == decoded.end() || !markdown->is_string()) {
    return std::unexpected(malformed_answer("missing field `markdown`"));
  }
  NotionMarkdown page{markdown->get<std::string>(), false, {}};
  // The two fields below are optional: absent or of another type, they leave the defaults, false
  // and an empty list. Ids that are not strings are dropped.
  if (const auto truncated = decoded.find("truncated");
      truncated != decoded.end() && truncated->is_boolean()) {
    page.truncated = truncated->get<bool>();
  }
  if (const auto unknown = decoded.find("unknown_block_ids");
      unknown != decoded.end() && unknown->is_array()) {
    for (const auto& id : *unknown) {
      if (id.is_string()) page.unknown_block_ids.push_back(id.get<std::string>());
    }
  }
  return page;
}

// An incomplete page is logged but still returned; the caller can read the same flags from the
// result.
void warn_if_incomplete(const std::string& page_id, const NotionMarkdown& page) {
  if (!page.truncated && page.unknown_block_ids.empty()) return;
  base::log().warn(
      "Notion page imported incompletely (exceeded size cap or had unrenderable blocks) "
      "(page_id {}, truncated {}, unknown_blocks {})",
      page_id, page.truncated, page.unknown_block_ids.size());
}

}  // namespace

NotionApi NotionApi::from_env(const base::EnvLookup& env) {
  NotionApi api;
  auto host = env("TAVOLEN_NOTION_API_URL");
  std::string base = host && !host->empty() ? *host : "https://api.notion.com";
  while (base.ends_with('/')) base.pop_back();
  api.base_url = base + "/v1";
  return api;
}

// The arguments are taken by value so that they live in the coroutine's frame; references could
// dangle across a co_await.
runtime::Awaitable<std::expected<std::vector<NotionPage>, base::Error>> notion_search(
    NotionApi api, std::string access_token) {
  std::vector<NotionPage> pages;
  std::optional<std::string> cursor;
  for (;;) {
    auto sending = send_provider_request(search_request(api, access_token, cursor));
    auto sent = co_await std::move(sending);
    const ProviderResponse response = CO_TRY(std::move(sent));
    if (!succeeded(response)) {
      co_return std::unexpected(provider_refusal("Notion search failed", response));
    }
    NotionSearchPage page = CO_TRY(parse_search_page(response.body));
    pages.insert(pages.end(), std::make_move_iterator(page.pages.begin()),
                 std::make_move_iterator(page.pages.end()));
    if (!page.next_cursor) break;
    // Asking again with the cursor just used could loop forever. The pages gathered so far are
    // still a success. On the first round cursor is empty, so a returned cursor never matches it.
    if (page.next_cursor == cursor) {
      base::log().warn("Notion search returned a repeating cursor; stopping (cursor {})",
                       *page.next_cursor);
      break;
    }
    cursor = std::move(page.next_cursor);
  }
  co_return pages;
}

runtime::Awaitable<std::expected<NotionMarkdown, base::Error>> notion_retrieve_markdown(
    NotionApi api, std::string access_token, std::string page_id) {
  for (std::uint32_t attempt = 0;;) {
    // Built anew in each round because sending moves the request away.
    auto request = notion_request(api, "GET", "/pages/" + page_id + "/markdown", access_token);
    auto sending = send_provider_request(std::move(request));
    auto sent = co_await std::move(sending);
    const ProviderResponse response = CO_TRY(std::move(sent));
    const auto delay = retry_after_delay(response.retry_after, attempt);
    // The delay above is computed with attempt still at 0, 1 or 2. After three waits a fourth 429
    // fails this test and becomes the refusal below.
    if (response.status == 429 && attempt < 3) {
      ++attempt;
      base::log().warn("Notion rate-limited; retrying (page_id {}, delay {}s, attempt {})", page_id,
                       delay.count(), attempt);
      // The delay is a number of seconds scaled by backoff_second: 5 waits five seconds by
      // default, or 5 ms when the unit is 1 ms.
      auto waiting = runtime::sleep_for(api.backoff_second * delay.count());
      co_await std::move(waiting);
      continue;
    }
    if (!succeeded(response)) {
      co_return std::unexpected(provider_refusal("Notion retrieve-markdown failed", response));
    }
    NotionMarkdown page = CO_TRY(parse_markdown(response.body));
    warn_if_incomplete(page_id, page);
    co_return page;
  }
}

}  // namespace tavolen::app::import
