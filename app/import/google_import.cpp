/*
 * Imports picked Drive items into a folder on disk, strictly one after another. The folder is made
 * first, then the picked folders are listed, and then each item is matched to an export or a plain
 * download, fetched whole into memory, given a safe name and written. Disk work runs on the
 * blocking pool, so it does not hold up the coroutine's executor. A failing step ends the run
 * through CO_TRY, so the result is returned only when the loop reaches its end.
 */
#include "app/import/google_import.h"

#include <utility>

#include "app/import/import_file_names.h"
#include "app/import/import_folder.h"
#include "app/import/new_file.h"
#include "app/import/oauth_loopback.h"
#include "app/import/reference_images.h"
#include "base/try.h"
#include "base/utf8.h"
#include "runtime/blocking_pool.h"

namespace tavolen::app::import {

namespace fs = std::filesystem;

namespace {

// The picked items with each folder replaced, at its place, by its direct
// children; a folder among the children stays an item.
runtime::Awaitable<std::expected<std::vector<GoogleDriveSelection>, base::Error>> expand_folders(
    const GoogleApi& api, const std::string& access_token,
    std::vector<GoogleDriveSelection> picked) {
  std::vector<GoogleDriveSelection> items;
  // Order is kept: picks a, F, b with F holding x and y give a, x, y, b. A listing that fails
  // discards the items gathered so far.
  for (auto& selection : picked) {
    if (selection.mime_type != kDriveFolderType) {
      items.push_back(std::move(selection));
      continue;
    }
    auto listing = list_drive_folder_files(api, access_token, selection.id);
    auto listed = co_await std::move(listing);
    std::vector<GoogleDriveFile> children = CO_TRY(std::move(listed));
    for (auto& child : children) {
      items.push_back({std::move(child.id), std::move(child.name), std::move(child.mime_type)});
    }
  }
  co_return items;
}

std::string download_url(const GoogleApi& api, const GoogleDriveSelection& item,
                         const std::optional<WorkspaceExport>& exported) {
  if (!exported) return drive_file_url(api, item.id) + "?alt=media&supportsAllDrives=true";
  // The type is encoded because it holds a slash: text/csv goes out as text%2Fcsv.
  return drive_file_url(api, item.id) + "/export?mimeType=" + percent_encode(exported->mime_type) +
         "&supportsAllDrives=true";
}

// The item's content as it is written: an exported Doc's Markdown with its
// reference-style images made inline.
runtime::Awaitable<std::expected<std::string, base::Error>> download_item(
    const GoogleApi& api, const std::string& access_token, const GoogleDriveSelection& item,
    const std::optional<WorkspaceExport>& exported) {
  const DriveRequestSettings download{api.download_connect_timeout, api.download_total_timeout,
                                      kDriveDownloadLimit};
  auto getting = drive_get(download_url(api, item, exported), access_token, download);
  auto got = co_await std::move(getting);
  std::string body = CO_TRY(std::move(got));
  // Only an exported Doc is rewritten. An ordinary Markdown file has no export, so its bytes are
  // kept as they came.
  if (exported && exported->mime_type == "text/markdown") {
    body = inline_markdown_reference_images(std::move(body));
  }
  co_return body;
}

}  // namespace

// The type must match exactly. The extension is added only when the name lacks it in any letter
// case: a Doc named Plan becomes Plan.md, while Plan.MD stays as it is.
std::optional<WorkspaceExport> google_workspace_export(std::string_view mime_type,
                                                       const std::string& name) {
  if (mime_type == "application/vnd.google-apps.document") {
    return WorkspaceExport{"text/markdown", ensure_extension(name, ".md")};
  }
  if (mime_type == "application/vnd.google-apps.spreadsheet") {
    return WorkspaceExport{"text/csv", ensure_extension(name, ".csv")};
  }
  if (mime_type == "application/vnd.google-apps.presentation") {
    return WorkspaceExport{"text/plain", ensure_extension(name, ".txt")};
  }
  return std::nullopt;
}

// g++ 12 inlines Boost.Asio's coroutine-frame allocation into this long
// coroutine but not the matching release, and then reports the pair as a
// mismatched new and delete; the report is false, and off for it alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

runtime::Awaitable<std::expected<ImportResult, base::Error>> import_google_files(
    GoogleApi api, std::string access_token, std::vector<GoogleDriveSelection> files,
    fs::path vault_dir, ImportProgress progress) {
  // The lambda may hold a reference because vault_dir lives in this coroutine's frame, which stays
  // suspended until the pool has run it.
  auto make = [&vault_dir] { return make_import_folder(vault_dir); };
  auto made = co_await runtime::default_blocking_pool().run(std::move(make));
  CO_TRY(std::move(made));
  auto expanding = expand_folders(api, access_token, std::move(files));
  auto expanded = co_await std::move(expanding);
  const std::vector<GoogleDriveSelection> items = CO_TRY(std::move(expanded));

  ImportResult result;
  for (const auto& item : items) {
    const auto exported = google_workspace_export(item.mime_type, item.name);
    auto downloading = download_item(api, access_token, item, exported);
    auto downloaded = co_await std::move(downloading);
    const std::string body = CO_TRY(std::move(downloaded));
    const std::string download_name = exported ? exported->file_name : item.name;
    // The extension is added before the name is made safe, so a Doc called a/b goes from a/b.md to
    // b.md.
    const std::string name = safe_import_file_name(download_name);
    if (name.empty()) {
      push_skipped(result.skipped_items, download_name, skip_reason::kUnsupportedFileName);
      progress({item.id, item.name, std::nullopt, std::string(skip_reason::kUnsupportedFileName)});
      continue;
    }
    auto write = [&vault_dir, &name, &body] { return write_new_file(vault_dir, name, body); };
    auto written = co_await runtime::default_blocking_pool().run(std::move(write));
    // The path reported is the writer's own, since it can differ from the name asked for when that
    // name is taken.
    const fs::path written_path = CO_TRY(std::move(written));
    std::string path = base::to_lossy_utf8(written_path.native());
    // This has to come before the next line, which moves path into the result.
    progress({item.id, item.name, path, std::nullopt});
    result.imported_items.push_back({std::move(path), download_name});
  }
  co_return result;
}

#pragma GCC diagnostic pop

}  // namespace tavolen::app::import
