#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/import/import_progress.h"
#include "app/import/import_result.h"
#include "app/import/notion_client.h"
#include "base/error.h"
#include "runtime/executor.h"

namespace tavolen::app::import {

// A page the user picked: its title names the file.
struct NotionPageSelection {
  std::string id;
  std::string title;
};

// Called once per selection as soon as it is done.
using ImportProgress = std::function<void(const ImportProgressItem&)>;

// The current UTC date, YYYY-MM-DD.
std::string today_utc_date();

// What a written page's progress says about it: that Notion cut it short or
// could not render some of its blocks; none for a complete page.
std::optional<std::string> notion_import_note(const NotionMarkdown& page);

// The file written for a page: a short frontmatter (source, date, the id as
// received) and the page's Markdown as Notion gave it.
std::string notion_document(std::string_view date, std::string_view page_id,
                            std::string_view markdown);

// Fetches each picked page as Markdown and writes it into `folder` (made
// when missing) under a free name from its title, one after another. A
// page that cannot be fetched, named or written is skipped with its
// reason and the import goes on. Fails only when the folder cannot be made,
// with its I/O error.
runtime::Awaitable<std::expected<ImportResult, base::Error>> import_notion_pages(
    NotionApi api, std::string access_token, std::vector<NotionPageSelection> pages,
    std::filesystem::path folder, ImportProgress progress);

}  // namespace tavolen::app::import
