#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/import/notion_client.h"
#include "app/import/oauth_sign_in.h"
#include "base/error.h"
#include "runtime/executor.h"

namespace tavolen::app::import {

// The OAuth client the caller passes in; nothing of it is built in.
struct NotionAuthParams {
  std::string client_id;
  std::string client_secret;
};

// What a connected workspace gives back: its token, name and icon.
struct NotionAuthResult {
  std::string access_token;
  std::optional<std::string> workspace_name;
  std::optional<std::string> workspace_icon;
};

// {"accessToken", "workspaceName", "workspaceIcon"}, absent values as null.
void to_json(nlohmann::json& json, const NotionAuthResult& result);

// Notion's consent page for the client and redirect URI.
std::string notion_auth_url(const NotionApi& api, std::string_view client_id,
                            std::string_view redirect_uri, std::string_view state);

// Trades the code for a token: Basic authentication with the client's id
// and secret, without "Notion-Version". Fails with the HTTP layer's error,
// the HTTP error "Notion OAuth token exchange failed (<status>): <body>" or
// a serde error with the JSON reader's text.
runtime::Awaitable<std::expected<NotionAuthResult, base::Error>> notion_exchange_code(
    NotionApi api, NotionAuthParams client, std::string code, std::string redirect_uri);

// The whole sign-in: checks the client (trimmed), sends the user to Notion
// in the default browser, waits for the redirect and trades its code. A
// blank client id or secret fails as invalid params.
runtime::Awaitable<std::expected<NotionAuthResult, base::Error>> notion_sign_in(
    NotionApi api, SignInSetup setup, NotionAuthParams client);

}  // namespace tavolen::app::import
