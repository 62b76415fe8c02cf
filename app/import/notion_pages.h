#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavolen::app::import {

// A page the user's Notion connection may read, as a picker shows it.
struct NotionPage {
  std::string id;                   // possibly empty
  std::string title;                // never empty: "Untitled" when nothing better is found
  std::optional<std::string> icon;  // an emoji or an image URL
  std::optional<std::string> last_edited_time;
  std::optional<std::string> url;
};

// {"id", "title", "icon", "lastEditedTime", "url"}, absent fields as null.
void to_json(nlohmann::json& json, const NotionPage& page);

// The plain text of a rich-text array: the "plain_text" of its runs joined,
// surrounding white space removed; anything else reads as empty.
std::string rich_text_plain(const nlohmann::json* value);

// The record of one search result; never fails.
NotionPage page_from_search_result(const nlohmann::json& result);

// One search response: its pages in order, and the cursor to continue from
// (only when "has_more" is true). Fails with a serde error carrying the JSON
// reader's text.
struct NotionSearchPage {
  std::vector<NotionPage> pages;
  std::optional<std::string> next_cursor;
};
std::expected<NotionSearchPage, base::Error> parse_search_page(std::string_view body);

// Whether the text is a page id: 32 hexadecimal digits once every '-' is
// removed.
bool is_notion_page_id(std::string_view text);

// How long to wait before retrying a rate-limited request: a usable
// Retry-After (an unsigned decimal, printable ASCII and tabs only) of 0 as
// 1 s, else at most 30 s; without one, 2^min(attempt, 4) seconds.
std::chrono::seconds retry_after_delay(const std::optional<std::string>& retry_after,
                                       std::uint32_t attempt);

}  // namespace tavolen::app::import
