/*
 * Imports picked Notion pages into one folder as Markdown files, one page at a time. The folder is
 * made first, on the blocking pool. Each selection then goes through id check, retrieval, naming
 * and writing, and ends in a PageOutcome that feeds both the result lists and the progress
 * callback. A page's failure becomes a reason in its outcome, so the loop carries on.
 */
#include "app/import/notion_import.h"

#include <ctime>
#include <utility>

#include "app/import/import_file_names.h"
#include "app/import/import_folder.h"
#include "app/import/new_file.h"
#include "base/try.h"
#include "base/utf8.h"
#include "runtime/blocking_pool.h"

namespace tavolen::app::import {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInvalidId = "not a valid Notion page id";
constexpr std::string_view kUnsupportedTitle = "unsupported page title";

// One selection's outcome: the written path, or the skip's reason.
struct PageOutcome {
  std::optional<std::string> path;
  std::optional<std::string> reason;
};

// The id is checked before the request and the title after it, so a page with an unusable title
// still costs one retrieval. The reference parameters must outlive the coroutine; the caller
// awaits it at once and keeps their targets in its own frame.
runtime::Awaitable<PageOutcome> import_one_page(const NotionApi& api,
                                                const std::string& access_token,
                                                const NotionPageSelection& page,
                                                const std::string& date, const fs::path& folder) {
  if (!is_notion_page_id(page.id)) co_return PageOutcome{std::nullopt, std::string(kInvalidId)};
  auto retrieving = notion_retrieve_markdown(api, access_token, page.id);
  auto retrieved = co_await std::move(retrieving);
  if (!retrieved) {
    co_return PageOutcome{std::nullopt,
                          "could not retrieve from Notion: " + retrieved.error().own_text()};
  }
  const std::string name = safe_import_file_name(ensure_extension(page.title, ".md"));
  if (name.empty()) co_return PageOutcome{std::nullopt, std::string(kUnsupportedTitle)};
  // Folder and name are captured by reference, which holds because this coroutine's frame stays
  // alive while it waits for the pool. The closure owns the document.
  auto write = [&folder, &name, document = notion_document(date, page.id, retrieved->markdown)] {
    return write_new_file(folder, name, document);
  };
  auto written = co_await runtime::default_blocking_pool().run(std::move(write));
  if (!written) {
    co_return PageOutcome{std::nullopt,
                          "could not write into the vault: " + written.error().own_text()};
  }
  // A written page can carry a reason too: the note on truncation or lost blocks.
  co_return PageOutcome{base::to_lossy_utf8(written->native()), notion_import_note(*retrieved)};
}

}  // namespace

std::string today_utc_date() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[16] = {};
  std::strftime(text, sizeof(text), "%Y-%m-%d", &utc);
  return text;
}

std::optional<std::string> notion_import_note(const NotionMarkdown& page) {
  const std::string unknown = std::to_string(page.unknown_block_ids.size());
  // The combined case comes first, or a truncated page with 3 unknown blocks would report just the
  // size cap.
  if (page.truncated && !page.unknown_block_ids.empty()) {
    return "imported partially: the page exceeded Notion's size cap and " + unknown +
           " block(s) could not render as markdown";
  }
  if (page.truncated) return "imported partially: the page exceeded Notion's size cap";
  if (!page.unknown_block_ids.empty()) {
    return "imported without " + unknown + " block(s) Notion could not render as markdown";
  }
  return std::nullopt;
}

// Date and id go in unquoted. The id import_one_page passes holds just hexadecimal digits and
// hyphens, so it cannot break the frontmatter line.
std::string notion_document(std::string_view date, std::string_view page_id,
                            std::string_view markdown) {
  std::string document = "---\nsource: notion\nimported: ";
  document += date;
  document += "\nnotion_page_id: ";
  document += page_id;
  document += "\n---\n\n";
  document += markdown;
  return document;
}

runtime::Awaitable<std::expected<ImportResult, base::Error>> import_notion_pages(
    NotionApi api, std::string access_token, std::vector<NotionPageSelection> pages,
    fs::path folder, ImportProgress progress) {
  auto make = [&folder] { return make_import_folder(folder); };
  auto made = co_await runtime::default_blocking_pool().run(std::move(make));
  CO_TRY(std::move(made));
  // Taken once, so the pages of one import share a date even when it runs past midnight UTC.
  const std::string date = today_utc_date();
  ImportResult result;
  for (const auto& page : pages) {
    auto importing = import_one_page(api, access_token, page, date, folder);
    PageOutcome outcome = co_await std::move(importing);
    if (outcome.path) {
      result.imported_items.push_back({*outcome.path, page.title});
    } else {
      // A page that was not imported always says why.
      result.skipped_items.push_back({page.title, outcome.reason.value_or(std::string())});
    }
    // Moves path and reason out, so it must follow the copies into the result. A note on a written
    // page is passed on here and is not kept in imported_items.
    progress(ImportProgressItem{page.id, page.title, std::move(outcome.path),
                                std::move(outcome.reason)});
  }
  co_return result;
}

}  // namespace tavolen::app::import
