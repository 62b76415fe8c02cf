#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/import/google_drive.h"
#include "app/import/import_result.h"
#include "app/import/notion_import.h"
#include "base/error.h"
#include "runtime/executor.h"

namespace tavolen::app::import {

// A picked Drive item handed back for the import.
struct GoogleDriveSelection {
  std::string id;
  std::string name;
  std::string mime_type;
};

// How a Google Docs, Sheets or Slides item is exported: the MIME type asked
// for and the file name with its extension.
struct WorkspaceExport {
  std::string mime_type;
  std::string file_name;
};

// The export of a Google Workspace item; none for an ordinary file, whose
// content is downloaded as it is.
std::optional<WorkspaceExport> google_workspace_export(std::string_view mime_type,
                                                       const std::string& name);

// Downloads (or exports) each item, a picked folder's direct children in
// its place, and writes it into `vault_dir` (made when missing) under a
// safe, free name, one after another. An item whose name is unusable is
// skipped; a failed request or write ends the import with its error,
// keeping the files already written.
runtime::Awaitable<std::expected<ImportResult, base::Error>> import_google_files(
    GoogleApi api, std::string access_token, std::vector<GoogleDriveSelection> files,
    std::filesystem::path vault_dir, ImportProgress progress);

}  // namespace tavolen::app::import
