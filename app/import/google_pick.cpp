/*
 * Signs the user in to Google, trades the returned code for an access token and looks up the
 * picked items. The steps of google_pick_files run in a fixed order, each needing the one before:
 * client check, sign-in, code exchange, metadata reads. The verifier is kept back until the
 * exchange, while the challenge derived from it goes into the consent address. An error at any
 * step ends the pick, so a token is not returned without its complete list of files.
 */
#include "app/import/google_pick.h"

#include <utility>

#include "app/import/provider_errors.h"
#include "app/import/provider_request.h"
#include "base/try.h"
#include "base/white_space.h"

namespace tavolen::app::import {

namespace {

std::string form_of(const std::vector<std::pair<std::string_view, std::string_view>>& fields) {
  std::string form;
  for (const auto& [name, value] : fields) {
    if (!form.empty()) form += '&';
    // Names and values are both encoded, so that an & or = inside a secret cannot start another
    // field.
    form += percent_encode(name) + "=" + percent_encode(value);
  }
  return form;
}

std::expected<std::string, base::Error> access_token_of(std::string_view body) {
  const nlohmann::json decoded = TRY(parse_answer_json(body));
  // A body that is valid JSON but not an object, such as [], is reported as a missing access_token
  // too.
  const auto token = decoded.is_object() ? decoded.find("access_token") : decoded.end();
  if (!decoded.is_object() || token == decoded.end()) {
    return std::unexpected(malformed_answer("missing field `access_token`"));
  }
  if (!token->is_string()) {
    return std::unexpected(malformed_answer("invalid type: `access_token` is not a string"));
  }
  return token->get<std::string>();
}

// The client with its id and secret trimmed; invalid params when either is
// blank.
std::expected<GoogleAuthParams, base::Error> checked_client(GoogleAuthParams client) {
  // Trimming comes before the blank checks, so an id made of spaces alone is refused, and the
  // consent page and the exchange both get the trimmed id.
  client.client_id = std::string(base::trim_white_space(client.client_id));
  client.client_secret = std::string(base::trim_white_space(client.client_secret));
  if (client.client_id.empty()) {
    return std::unexpected(base::Error::invalid_params("missing Google OAuth client id"));
  }
  if (client.client_secret.empty()) {
    return std::unexpected(base::Error::invalid_params("missing Google OAuth client secret"));
  }
  return client;
}

// Each picked item's metadata, a folder replaced by its direct children.
runtime::Awaitable<std::expected<std::vector<GoogleDriveFile>, base::Error>> picked_files(
    const GoogleApi& api, const std::string& access_token, const std::vector<std::string>& ids) {
  std::vector<GoogleDriveFile> files;
  for (const auto& id : ids) {
    auto reading = drive_file_metadata(api, access_token, id);
    auto read = co_await std::move(reading);
    GoogleDriveFile file = CO_TRY(std::move(read));
    // A folder takes a metadata request and then a listing. Only its direct children are added: an
    // empty folder adds nothing, and a folder among the children stays an item.
    if (file.mime_type != kDriveFolderType) {
      files.push_back(std::move(file));
      continue;
    }
    auto listing = list_drive_folder_files(api, access_token, file.id);
    auto listed = co_await std::move(listing);
    std::vector<GoogleDriveFile> children = CO_TRY(std::move(listed));
    files.insert(files.end(), std::make_move_iterator(children.begin()),
                 std::make_move_iterator(children.end()));
  }
  co_return files;
}

}  // namespace

void to_json(nlohmann::json& json, const GoogleDrivePickResult& result) {
  json = {{"accessToken", result.access_token}, {"files", result.files}};
}

runtime::Awaitable<std::expected<std::string, base::Error>> google_exchange_code(
    GoogleApi api, GoogleAuthParams client, std::string code, std::string verifier,
    std::string redirect_uri) {
  core::http::HttpRequest request;
  request.method = "POST";
  request.url = api.token_url;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = form_of({{"client_id", client.client_id},
                          {"client_secret", client.client_secret},
                          {"code", code},
                          {"code_verifier", verifier},
                          {"grant_type", "authorization_code"},
                          {"redirect_uri", redirect_uri}});
  request.limits.total = api.total_timeout;
  auto sending = send_provider_request(std::move(request));
  auto sent = co_await std::move(sending);
  const ProviderResponse response = CO_TRY(std::move(sent));
  // A status outside 200 to 299 is a refusal, so the body is searched for a token only after this
  // check.
  if (response.status < 200 || response.status > 299) {
    co_return std::unexpected(provider_refusal("Google OAuth token exchange failed", response));
  }
  co_return access_token_of(response.body);
}

// g++ 12 inlines Boost.Asio's coroutine-frame allocation into this long
// coroutine but not the matching release, and then reports the pair as a
// mismatched new and delete; the report is false, and off for it alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

runtime::Awaitable<std::expected<GoogleDrivePickResult, base::Error>> google_pick_files(
    GoogleApi api, SignInSetup setup, GoogleAuthParams client) {
  client = CO_TRY(checked_client(std::move(client)));
  const std::string verifier = random_oauth_value();
  const std::string challenge = code_challenge(verifier);
  const std::string state = random_oauth_value();
  // sign_in gets a function, not a finished address, because the redirect URI is first known when
  // it makes the call. api is held by reference, as this frame outlives the sign-in; the id is
  // copied, since client is moved away later.
  auto auth_url = [&api, id = client.client_id, challenge, state](const std::string& redirect_uri) {
    return google_auth_url(api, id, redirect_uri, challenge, state);
  };
  auto signing_in = sign_in(std::move(setup), kGoogleOAuth, state, std::move(auth_url));
  auto outcome = co_await std::move(signing_in);
  const SignedIn signed_in = CO_TRY(std::move(outcome));

  // Google accepts the code only with the verifier behind the earlier challenge and the same
  // redirect URI that the consent page was given.
  auto exchanging = google_exchange_code(api, std::move(client), signed_in.redirect.code, verifier,
                                         signed_in.redirect_uri);
  auto exchanged = co_await std::move(exchanging);
  GoogleDrivePickResult result;
  result.access_token = CO_TRY(std::move(exchanged));
  auto reading = picked_files(api, result.access_token, signed_in.redirect.picked_file_ids);
  auto read = co_await std::move(reading);
  result.files = CO_TRY(std::move(read));
  co_return result;
}

#pragma GCC diagnostic pop

}  // namespace tavolen::app::import
