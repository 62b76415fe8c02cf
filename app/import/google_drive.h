#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/error.h"
#include "runtime/executor.h"

namespace tavolen::app::import {

// Where and how Google is reached. TAVOLEN_GOOGLE_AUTH_URL,
// TAVOLEN_GOOGLE_TOKEN_URL and TAVOLEN_GOOGLE_DRIVE_URL (for tests) replace
// the scheme and host of each; the paths follow.
struct GoogleApi {
  std::string auth_url;         // ".../o/oauth2/v2/auth"
  std::string token_url;        // ".../token"
  std::string drive_files_url;  // ".../drive/v3/files"
  std::chrono::milliseconds total_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds download_connect_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds download_total_timeout = std::chrono::seconds(600);

  static GoogleApi from_env(const base::EnvLookup& env);
};

inline constexpr std::string_view kDriveFolderType = "application/vnd.google-apps.folder";
inline constexpr std::string_view kDriveFileScope = "https://www.googleapis.com/auth/drive.file";

// One Drive item as the Drive API reports it.
struct GoogleDriveFile {
  std::string id;
  std::string name;
  std::string mime_type;
  std::optional<std::string> modified_time;
  std::optional<std::string> size;  // decimal digits; none for Docs and folders
};

// {"id", "name", "mimeType", "modifiedTime", "size"}, absent values as null.
void to_json(nlohmann::json& json, const GoogleDriveFile& file);
// Fails with a serde error when a required member is missing or a member
// has the wrong type; other members are ignored.
std::expected<GoogleDriveFile, base::Error> drive_file_from_json(const nlohmann::json& json);

// Google's consent page with its file picker, for the client, the redirect
// URI, the PKCE challenge and the state.
std::string google_auth_url(const GoogleApi& api, std::string_view client_id,
                            std::string_view redirect_uri, std::string_view challenge,
                            std::string_view state);

// The "q" of a folder listing; the id is quoted, with '\' and '\'' escaped,
// so that it cannot widen the query.
std::string drive_folder_query(std::string_view folder_id);

// A Drive request for `url` with the bearer token.
struct DriveRequestSettings {
  std::chrono::milliseconds connect{0};
  std::chrono::milliseconds total{0};
  std::size_t body_limit = 0;
};

// GET of a Drive address: the whole body, or the HTTP layer's error, or the
// HTTP error "Google Drive request failed (<status>): <body>" for a status
// from 400.
runtime::Awaitable<std::expected<std::string, base::Error>> drive_get(
    std::string url, std::string access_token, DriveRequestSettings settings);

// Every item directly inside the folder (trashed ones left out, shared
// drives included), following the pages. Fails with the HTTP layer's error
// or a serde error "error decoding response body: <reader's text>".
runtime::Awaitable<std::expected<std::vector<GoogleDriveFile>, base::Error>>
list_drive_folder_files(GoogleApi api, std::string access_token, std::string folder_id);

// The metadata of one item.
runtime::Awaitable<std::expected<GoogleDriveFile, base::Error>> drive_file_metadata(
    GoogleApi api, std::string access_token, std::string file_id);

// The address of one item: the files collection, '/' and the encoded id.
std::string drive_file_url(const GoogleApi& api, std::string_view file_id);

// The most one download may hold in memory before it fails.
inline constexpr std::size_t kDriveDownloadLimit = std::size_t{512} << 20;

}  // namespace tavolen::app::import
