/*
 * Carries a sign-in from the bound listener through the browser to the redirect, as one coroutine.
 * The listener is bound before the browser opens because the page address contains its port.
 */
#include "app/import/oauth_sign_in.h"

#include <exception>
#include <utility>

#include "base/try.h"
#include "runtime/blocking_pool.h"

namespace tavolen::app::import {

runtime::Awaitable<std::expected<SignedIn, base::Error>> sign_in(
    SignInSetup setup, const OAuthProvider& provider, std::string state,
    std::function<std::string(const std::string& redirect_uri)> auth_url) {
  LoopbackListener listener = CO_TRY(LoopbackListener::bind());
  // Read now, since the listener is moved into the waiting task below.
  std::string redirect_uri = listener.redirect_uri();
  // Google's page opens in a Chrome window of its own when there is one.
  const bool prefer_chrome = provider.reads_picked_files;
  CO_TRY(setup.open_browser(auth_url(redirect_uri), prefer_chrome));
  // The task can run once, as it gives its listener away. It holds the provider by reference, so
  // the provider must outlive the wait.
  auto wait = [listener = std::move(listener), &provider, state = std::move(state),
               limit = setup.wait]() mutable {
    return wait_for_redirect(std::move(listener), provider, state, provider.reads_picked_files,
                             limit);
  };
  std::expected<OAuthRedirect, base::Error> redirect;
  try {
    redirect = co_await runtime::default_blocking_pool().run(std::move(wait));
  } catch (const std::exception& failure) {
    co_return std::unexpected(base::Error::internal(failure.what()));
  }
  OAuthRedirect redirected = CO_TRY(std::move(redirect));
  co_return SignedIn{std::move(redirected), std::move(redirect_uri)};
}

}  // namespace tavolen::app::import
