#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "app/import/oauth_loopback.h"
#include "base/error.h"
#include "runtime/executor.h"

namespace tavolen::app::import {

// Shows a sign-in page: `open_system_browser` in the application, a fake
// browser that follows the redirect in tests.
using OpenBrowser =
    std::function<std::expected<void, base::Error>(const std::string& url, bool prefer_chrome)>;

// How a sign-in reaches the user and how long it waits for them.
struct SignInSetup {
  OpenBrowser open_browser;
  std::chrono::milliseconds wait = kSignInWait;
};

// The redirect and the redirect URI it came back to (sent again with the
// token request).
struct SignedIn {
  OAuthRedirect redirect;
  std::string redirect_uri;
};

// The browser part of a sign-in: binds the loopback listener, builds the
// provider's page address for its redirect URI with `auth_url`, opens it
// and waits on the blocking pool for the one redirect. Fails with the
// listener's error, the browser's, the reader's, or an internal error with
// the waiting task's text.
runtime::Awaitable<std::expected<SignedIn, base::Error>> sign_in(
    SignInSetup setup, const OAuthProvider& provider, std::string state,
    std::function<std::string(const std::string& redirect_uri)> auth_url);

}  // namespace tavolen::app::import
