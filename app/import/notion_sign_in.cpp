/*
 * Signs a user in to Notion with OAuth and returns the access token with the workspace's name and
 * icon. The client is trimmed and checked first, then a fresh random state goes into both the
 * consent URL and the shared sign-in flow, which yields the code and the redirect URI. Those two
 * are traded at the token endpoint, and the answer is parsed strictly. An error at any step ends
 * the sequence and is returned as it is.
 */
#include "app/import/notion_sign_in.h"

#include <openssl/evp.h>

#include <utility>

#include "app/import/provider_errors.h"
#include "app/import/provider_request.h"
#include "base/try.h"
#include "base/white_space.h"

namespace tavolen::app::import {

namespace {

using nlohmann::json;

// Builds the Authorization value from "id:secret" in Base64, as HTTP Basic authentication
// requires.
std::string basic_credentials(const NotionAuthParams& client) {
  const std::string pair = client.client_id + ":" + client.client_secret;
  // Base64 turns each started group of 3 bytes into 4 characters: 5 bytes give (5 + 2) / 3 = 2
  // groups, so 8 characters. EVP_EncodeBlock also writes a terminating NUL, which lands on the
  // string's own terminator.
  std::string encoded(4 * ((pair.size() + 2) / 3), '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(pair.data()),
                                     static_cast<int>(pair.size()));
  encoded.resize(static_cast<std::size_t>(length));
  return "Basic " + encoded;
}

// Absent, null and mistyped members all come back as nothing, so a caller that must tell them
// apart has to look at the member itself.
std::optional<std::string> optional_member(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::expected<NotionAuthResult, base::Error> parse_token_response(std::string_view body) {
  const json decoded = TRY(parse_answer_json(body));
  if (!decoded.is_object()) {
    return std::unexpected(malformed_answer("expected a token response object"));
  }
  auto token = optional_member(decoded, "access_token");
  if (!token) return std::unexpected(malformed_answer("missing field `access_token`"));
  // optional_member would hide a wrong type here, so a name or icon that is present but neither
  // string nor null is refused first. An access_token of the wrong type is reported as missing.
  for (const char* name : {"workspace_name", "workspace_icon"}) {
    const auto found = decoded.find(name);
    if (found != decoded.end() && !found->is_string() && !found->is_null()) {
      return std::unexpected(
          malformed_answer("invalid type: `" + std::string(name) + "` is not a string"));
    }
  }
  return NotionAuthResult{std::move(*token), optional_member(decoded, "workspace_name"),
                          optional_member(decoded, "workspace_icon")};
}

// The client with its id and secret trimmed; invalid params when either is
// blank.
std::expected<NotionAuthParams, base::Error> checked_client(NotionAuthParams client) {
  // Trimming comes before the emptiness checks, so an id of blanks counts as missing and the
  // trimmed values are the ones used from here on.
  client.client_id = std::string(base::trim_white_space(client.client_id));
  client.client_secret = std::string(base::trim_white_space(client.client_secret));
  if (client.client_id.empty()) {
    return std::unexpected(base::Error::invalid_params("missing Notion OAuth client id"));
  }
  if (client.client_secret.empty()) {
    return std::unexpected(base::Error::invalid_params("missing Notion OAuth client secret"));
  }
  return client;
}

}  // namespace

void to_json(json& out, const NotionAuthResult& result) {
  const auto optional = [](const std::optional<std::string>& value) {
    return value ? json(*value) : json(nullptr);
  };
  out = {{"accessToken", result.access_token},
         {"workspaceName", optional(result.workspace_name)},
         {"workspaceIcon", optional(result.workspace_icon)}};
}

// The three variable parts are percent-encoded, so a '&' or ':' inside the redirect URI cannot
// split or end its parameter.
std::string notion_auth_url(const NotionApi& api, std::string_view client_id,
                            std::string_view redirect_uri, std::string_view state) {
  return api.base_url + "/oauth/authorize?client_id=" + percent_encode(client_id) +
         "&redirect_uri=" + percent_encode(redirect_uri) +
         "&response_type=code&owner=user&state=" + percent_encode(state);
}

runtime::Awaitable<std::expected<NotionAuthResult, base::Error>> notion_exchange_code(
    NotionApi api, NotionAuthParams client, std::string code, std::string redirect_uri) {
  core::http::HttpRequest request;
  request.method = "POST";
  request.url = api.base_url + "/oauth/token";
  request.headers = {{"Authorization", basic_credentials(client)},
                     {"Content-Type", "application/json"}};
  // OAuth requires the redirect URI here to equal the one sent with the authorization request, so
  // it must be passed on unchanged.
  request.body = json{{"grant_type", "authorization_code"},
                      {"code", std::move(code)},
                      {"redirect_uri", std::move(redirect_uri)}}
                     .dump();
  request.limits.total = api.total_timeout;
  auto sending = send_provider_request(std::move(request));
  auto sent = co_await std::move(sending);
  const ProviderResponse response = CO_TRY(std::move(sent));
  // The body of a refusal is not parsed as a token response; it goes into the error along with the
  // status.
  if (response.status < 200 || response.status > 299) {
    co_return std::unexpected(provider_refusal("Notion OAuth token exchange failed", response));
  }
  co_return parse_token_response(response.body);
}

runtime::Awaitable<std::expected<NotionAuthResult, base::Error>> notion_sign_in(
    NotionApi api, SignInSetup setup, NotionAuthParams client) {
  client = CO_TRY(checked_client(std::move(client)));
  const std::string state = random_oauth_value();
  // Holds api by reference, so api must stay in place until the sign-in has been awaited; it is
  // moved from only after that. The id is copied because client is moved later too.
  auto auth_url = [&api, id = client.client_id, state](const std::string& redirect_uri) {
    return notion_auth_url(api, id, redirect_uri, state);
  };
  // The state is passed separately as well, so that the flow can compare it with the one the
  // redirect brings back.
  auto signing_in = sign_in(std::move(setup), kNotionOAuth, state, std::move(auth_url));
  auto outcome = co_await std::move(signing_in);
  SignedIn signed_in = CO_TRY(std::move(outcome));
  auto exchanging =
      notion_exchange_code(std::move(api), std::move(client), std::move(signed_in.redirect.code),
                           std::move(signed_in.redirect_uri));
  co_return co_await std::move(exchanging);
}

}  // namespace tavolen::app::import
