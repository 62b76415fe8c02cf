#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/import/google_drive.h"
#include "app/import/oauth_sign_in.h"
#include "base/error.h"
#include "runtime/executor.h"

namespace tavolen::app::import {

// The OAuth client the caller passes in; nothing of it is built in.
struct GoogleAuthParams {
  std::string client_id;
  std::string client_secret;
};

// The token and the picked items, a picked folder replaced by its children.
struct GoogleDrivePickResult {
  std::string access_token;
  std::vector<GoogleDriveFile> files;
};

// {"accessToken", "files"}
void to_json(nlohmann::json& json, const GoogleDrivePickResult& result);

// Trades the code for an access token (a form with the client, the code,
// the PKCE verifier and the redirect URI). Fails with the HTTP layer's
// error, the HTTP error "Google OAuth token exchange failed (<status>):
// <body>" or a serde error with the JSON reader's text.
runtime::Awaitable<std::expected<std::string, base::Error>> google_exchange_code(
    GoogleApi api, GoogleAuthParams client, std::string code, std::string verifier,
    std::string redirect_uri);

// The whole pick: checks the client (trimmed), sends the user to Google's
// consent page with its picker (Chrome first), waits for the redirect,
// trades its code and reads each picked item's metadata, a folder giving
// its direct children in its place. A blank client id or secret fails as
// invalid params.
runtime::Awaitable<std::expected<GoogleDrivePickResult, base::Error>> google_pick_files(
    GoogleApi api, SignInSetup setup, GoogleAuthParams client);

}  // namespace tavolen::app::import
