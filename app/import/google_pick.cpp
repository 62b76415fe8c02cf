#include "app/import/google_pick.h"

#include <utility>

#include "app/import/provider_request.h"
#include "base/utf8.h"
#include "base/white_space.h"

namespace tavolen::app::import {

namespace {

std::string form_of(const std::vector<std::pair<std::string_view, std::string_view>>& fields) {
  std::string form;
  for (const auto& [name, value] : fields) {
    if (!form.empty()) form += '&';
    form += percent_encode(name) + "=" + percent_encode(value);
  }
  return form;
}

std::expected<std::string, std::string> access_token_of(std::string_view body) {
  nlohmann::json decoded;
  try {
    decoded = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  const auto token = decoded.is_object() ? decoded.find("access_token") : decoded.end();
  if (!decoded.is_object() || token == decoded.end()) {
    return std::unexpected(std::string("missing field `access_token`"));
  }
  if (!token->is_string()) {
    return std::unexpected(std::string("invalid type: `access_token` is not a string"));
  }
  return token->get<std::string>();
}

}  // namespace

void to_json(nlohmann::json& json, const GoogleDrivePickResult& result) {
  json = {{"accessToken", result.access_token}, {"files", result.files}};
}

runtime::Awaitable<std::expected<std::string, std::string>> google_exchange_code(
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
  auto response = co_await std::move(sending);
  if (!response) co_return std::unexpected(std::move(response).error());
  if (response->status < 200 || response->status > 299) {
    co_return std::unexpected("Google OAuth token exchange failed (" +
                              status_with_reason(response->status) +
                              "): " + base::to_lossy_utf8(response->body));
  }
  co_return access_token_of(response->body);
}

// g++ 12 inlines Boost.Asio's coroutine-frame allocation into this long
// coroutine but not the matching release, and then reports the pair as a
// mismatched new and delete; the report is false, and off for it alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

runtime::Awaitable<std::expected<GoogleDrivePickResult, std::string>> google_pick_files(
    GoogleApi api, SignInSetup setup, GoogleAuthParams client) {
  client.client_id = std::string(base::trim_white_space(client.client_id));
  client.client_secret = std::string(base::trim_white_space(client.client_secret));
  if (client.client_id.empty())
    co_return std::unexpected(std::string("missing Google OAuth client id"));
  if (client.client_secret.empty()) {
    co_return std::unexpected(std::string("missing Google OAuth client secret"));
  }
  const std::string verifier = random_oauth_value();
  const std::string challenge = code_challenge(verifier);
  const std::string state = random_oauth_value();
  auto auth_url = [&api, id = client.client_id, challenge, state](const std::string& redirect_uri) {
    return google_auth_url(api, id, redirect_uri, challenge, state);
  };
  auto signing_in = sign_in(std::move(setup), kGoogleOAuth, state, std::move(auth_url));
  auto signed_in = co_await std::move(signing_in);
  if (!signed_in) co_return std::unexpected(std::move(signed_in).error());

  auto exchanging = google_exchange_code(api, std::move(client), signed_in->redirect.code, verifier,
                                         signed_in->redirect_uri);
  auto token = co_await std::move(exchanging);
  if (!token) co_return std::unexpected(std::move(token).error());

  GoogleDrivePickResult result{std::move(*token), {}};
  for (const auto& id : signed_in->redirect.picked_file_ids) {
    auto reading = drive_file_metadata(api, result.access_token, id);
    auto file = co_await std::move(reading);
    if (!file) co_return std::unexpected(std::move(file).error());
    if (file->mime_type != kDriveFolderType) {
      result.files.push_back(std::move(*file));
      continue;
    }
    auto listing = list_drive_folder_files(api, result.access_token, file->id);
    auto children = co_await std::move(listing);
    if (!children) co_return std::unexpected(std::move(children).error());
    result.files.insert(result.files.end(), std::make_move_iterator(children->begin()),
                        std::make_move_iterator(children->end()));
  }
  co_return result;
}

#pragma GCC diagnostic pop

}  // namespace tavolen::app::import
