/*
 * Builds Google sign-in and Drive request URLs, sends the Drive requests and turns the JSON
 * answers into GoogleDriveFile values. drive_get carries the requests: it adds the bearer token,
 * applies the limits and turns a 4xx or 5xx status into an error. list_drive_folder_files calls it
 * page by page until no token follows, and drive_file_metadata calls it once. Errors travel as
 * std::expected through TRY and CO_TRY, and a malformed answer fails the entire call instead of
 * yielding partial data.
 */
#include "app/import/google_drive.h"

#include <utility>

#include "app/import/oauth_loopback.h"
#include "app/import/provider_errors.h"
#include "app/import/provider_request.h"
#include "base/try.h"

namespace tavolen::app::import {

namespace {

using nlohmann::json;

// An unset or empty variable falls back to `published`. Trailing slashes are removed because
// from_env appends paths that begin with one: a value ending in "//" would otherwise give
// "///token".
std::string host_of(const base::EnvLookup& env, const char* name, const char* published) {
  auto value = env(name);
  std::string host = value && !value->empty() ? *value : published;
  while (host.ends_with('/')) host.pop_back();
  return host;
}

std::expected<std::string, base::Error> required_text(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) {
    return std::unexpected(malformed_answer("missing field `" + std::string(name) + "`"));
  }
  if (!found->is_string()) {
    return std::unexpected(
        malformed_answer("invalid type: `" + std::string(name) + "` is not a string"));
  }
  return found->get<std::string>();
}

// A missing member and an explicit null both give nullopt. A value of another type is an error, so
// a `size` sent as the number 5 is refused while "5" is kept.
std::expected<std::optional<std::string>, base::Error> optional_text(const json& object,
                                                                     const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) {
    return std::unexpected(
        malformed_answer("invalid type: `" + std::string(name) + "` is not a string"));
  }
  return std::optional<std::string>(found->get<std::string>());
}

// A failure to read a Drive answer, worded as "error decoding response
// body: <reader's text>".
template <class T>
std::expected<T, base::Error> drive_decoded(std::expected<T, base::Error> value) {
  if (!value) {
    return std::unexpected(
        malformed_answer("error decoding response body: " + value.error().own_text()));
  }
  return value;
}

// One page of a folder listing: its items and the token of the next page.
struct ListingPage {
  std::vector<GoogleDriveFile> files;
  std::optional<std::string> next;
};

std::expected<ListingPage, base::Error> decode_listing(std::string_view body) {
  const json page = TRY(drive_decoded(parse_answer_json(body)));
  const auto listed = page.is_object() ? page.find("files") : page.end();
  if (!page.is_object() || listed == page.end() || !listed->is_array()) {
    return std::unexpected(malformed_answer("error decoding response body: missing field `files`"));
  }
  ListingPage result;
  for (const auto& entry : *listed) {
    // One entry that can't be read ends the page with an error; it isn't skipped.
    result.files.push_back(TRY(drive_decoded(drive_file_from_json(entry))));
  }
  result.next = TRY(drive_decoded(optional_text(page, "nextPageToken")));
  return result;
}

// The query of a listing request, its values encoded.
std::string listing_query(std::string_view folder_id, const std::optional<std::string>& page) {
  // The field mask names what the decoders read: nextPageToken for the paging and the five members
  // of drive_file_from_json. Drive leaves out fields that aren't in the mask, so a new member must
  // be added here and in drive_file_metadata.
  std::string query = "?q=" + percent_encode(drive_folder_query(folder_id)) + "&fields=" +
                      percent_encode("nextPageToken,files(id,name,mimeType,modifiedTime,size)") +
                      "&pageSize=1000&supportsAllDrives=true&includeItemsFromAllDrives=true";
  if (page) query += "&pageToken=" + percent_encode(*page);
  return query;
}

DriveRequestSettings short_request(const GoogleApi& api) {
  return DriveRequestSettings{{}, api.total_timeout, kProviderBodyLimit};
}

}  // namespace

GoogleApi GoogleApi::from_env(const base::EnvLookup& env) {
  GoogleApi api;
  api.auth_url =
      host_of(env, "TAVOLEN_GOOGLE_AUTH_URL", "https://accounts.google.com") + "/o/oauth2/v2/auth";
  api.token_url =
      host_of(env, "TAVOLEN_GOOGLE_TOKEN_URL", "https://oauth2.googleapis.com") + "/token";
  api.drive_files_url =
      host_of(env, "TAVOLEN_GOOGLE_DRIVE_URL", "https://www.googleapis.com") + "/drive/v3/files";
  return api;
}

void to_json(json& out, const GoogleDriveFile& file) {
  const auto optional = [](const std::optional<std::string>& value) {
    return value ? json(*value) : json(nullptr);
  };
  // Absent times and sizes are written as null, so the five keys are present for every file, and
  // optional_text reads a null back as absent.
  out = {{"id", file.id},
         {"name", file.name},
         {"mimeType", file.mime_type},
         {"modifiedTime", optional(file.modified_time)},
         {"size", optional(file.size)}};
}

std::expected<GoogleDriveFile, base::Error> drive_file_from_json(const json& value) {
  if (!value.is_object()) {
    return std::unexpected(malformed_answer("invalid type: expected a Drive file"));
  }
  auto id = TRY(required_text(value, "id"));
  auto name = TRY(required_text(value, "name"));
  auto mime_type = TRY(required_text(value, "mimeType"));
  auto modified = TRY(optional_text(value, "modifiedTime"));
  auto size = TRY(optional_text(value, "size"));
  return GoogleDriveFile{std::move(id), std::move(name), std::move(mime_type), std::move(modified),
                         std::move(size)};
}

// The caller's values are percent-encoded, so a `&` or `=` in one can't start another parameter.
// S256 tells Google that `challenge` is the base64url SHA-256 hash of a verifier, which is needed
// again for the token exchange; this function passes the challenge on without hashing it.
std::string google_auth_url(const GoogleApi& api, std::string_view client_id,
                            std::string_view redirect_uri, std::string_view challenge,
                            std::string_view state) {
  return api.auth_url + "?client_id=" + percent_encode(client_id) +
         "&redirect_uri=" + percent_encode(redirect_uri) +
         "&response_type=code&scope=" + percent_encode(kDriveFileScope) +
         "&code_challenge=" + percent_encode(challenge) +
         "&code_challenge_method=S256&state=" + percent_encode(state) +
         "&prompt=consent&trigger_onepick=true&allow_multiple=true";
}

std::string drive_folder_query(std::string_view folder_id) {
  std::string quoted = "'";
  for (const char c : folder_id) {
    // Backslashes and quotes are escaped so that the id can't end the quoted literal early: a'b
    // becomes 'a\'b' in the query.
    if (c == '\\' || c == '\'') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "' in parents and trashed = false";
}

std::string drive_file_url(const GoogleApi& api, std::string_view file_id) {
  return api.drive_files_url + "/" + percent_encode(file_id);
}

runtime::Awaitable<std::expected<std::string, base::Error>> drive_get(
    std::string url, std::string access_token, DriveRequestSettings settings) {
  core::http::HttpRequest request;
  request.method = "GET";
  request.url = std::move(url);
  request.headers = {{"Authorization", "Bearer " + access_token}};
  request.limits.connect = settings.connect;
  request.limits.total = settings.total;
  auto sending = send_provider_request(std::move(request), settings.body_limit);
  auto sent = co_await std::move(sending);
  ProviderResponse response = CO_TRY(std::move(sent));
  // Statuses outside 400 to 599 are passed on as success, so callers still have to check that the
  // body has the shape they expect.
  if (response.status >= 400 && response.status <= 599) {
    co_return std::unexpected(provider_refusal("Google Drive request failed", response));
  }
  co_return std::move(response.body);
}

runtime::Awaitable<std::expected<std::vector<GoogleDriveFile>, base::Error>>
list_drive_folder_files(GoogleApi api, std::string access_token, std::string folder_id) {
  std::vector<GoogleDriveFile> files;
  std::optional<std::string> page;
  // Each pass sends the token from the previous page, and none on the first. With 2,500 items and
  // full pages of 1,000 that makes three requests. If one fails, CO_TRY returns its error and the
  // files gathered so far are dropped.
  for (;;) {
    // access_token is copied on each pass because the next page needs it again;
    // drive_file_metadata sends one request and can move it.
    auto getting = drive_get(api.drive_files_url + listing_query(folder_id, page), access_token,
                             short_request(api));
    auto got = co_await std::move(getting);
    const std::string body = CO_TRY(std::move(got));
    ListingPage listing = CO_TRY(decode_listing(body));
    files.insert(files.end(), std::make_move_iterator(listing.files.begin()),
                 std::make_move_iterator(listing.files.end()));
    if (!listing.next) break;
    page = std::move(listing.next);
  }
  co_return files;
}

runtime::Awaitable<std::expected<GoogleDriveFile, base::Error>> drive_file_metadata(
    GoogleApi api, std::string access_token, std::string file_id) {
  const std::string url = drive_file_url(api, file_id) +
                          "?fields=" + percent_encode("id,name,mimeType,modifiedTime,size") +
                          "&supportsAllDrives=true";
  auto getting = drive_get(url, std::move(access_token), short_request(api));
  auto got = co_await std::move(getting);
  const std::string body = CO_TRY(std::move(got));
  // Invalid JSON and a valid document of the wrong shape go through drive_decoded separately, so
  // both carry the same "error decoding response body" wording.
  const json answer = CO_TRY(drive_decoded(parse_answer_json(body)));
  co_return drive_decoded(drive_file_from_json(answer));
}

}  // namespace tavolen::app::import
