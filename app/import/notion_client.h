#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "app/import/notion_pages.h"
#include "base/environment.h"
#include "base/error.h"
#include "runtime/executor.h"

namespace tavolen::app::import {

// Where and how the Notion API is reached. TAVOLEN_NOTION_API_URL (for
// tests) replaces the scheme and host; the "/v1" paths follow.
struct NotionApi {
  std::string base_url;  // "https://api.notion.com/v1"
  std::chrono::milliseconds total_timeout = std::chrono::seconds(30);
  // One second of a rate-limit back-off; tests shorten it.
  std::chrono::milliseconds backoff_second = std::chrono::seconds(1);

  static NotionApi from_env(const base::EnvLookup& env);
};

inline constexpr const char* kNotionVersion = "2026-03-11";

// A page rendered as Markdown.
struct NotionMarkdown {
  std::string markdown;
  bool truncated = false;
  std::vector<std::string> unknown_block_ids;
};

// Every page the connection may read, following the search's cursors until
// there are no more (or the cursor repeats). Fails with the HTTP layer's
// error, the HTTP error "Notion search failed (<status>): <body>" or a serde
// error with the JSON reader's text.
runtime::Awaitable<std::expected<std::vector<NotionPage>, base::Error>> notion_search(
    NotionApi api, std::string access_token);

// One page as Markdown; a rate-limited answer (429) is retried up to three
// times after the back-off delay. `page_id` must have passed
// is_notion_page_id: it goes into the path as it is. Fails like the search,
// the refusal reading "Notion retrieve-markdown failed (<status>): <body>".
runtime::Awaitable<std::expected<NotionMarkdown, base::Error>> notion_retrieve_markdown(
    NotionApi api, std::string access_token, std::string page_id);

}  // namespace tavolen::app::import
