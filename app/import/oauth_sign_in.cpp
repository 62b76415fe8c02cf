#include "app/import/oauth_sign_in.h"

#include <exception>
#include <utility>

#include "runtime/blocking_pool.h"

namespace tavolen::app::import {

runtime::Awaitable<std::expected<SignedIn, std::string>> sign_in(
    SignInSetup setup, const OAuthProvider& provider, std::string state,
    std::function<std::string(const std::string& redirect_uri)> auth_url) {
  auto listener = LoopbackListener::bind();
  if (!listener) co_return std::unexpected(std::move(listener).error());
  std::string redirect_uri = listener->redirect_uri();
  const std::string url = auth_url(redirect_uri);
  // Google's page opens in a Chrome window of its own when there is one.
  const bool prefer_chrome = provider.reads_picked_files;
  if (auto opened = setup.open_browser(url, prefer_chrome); !opened) {
    co_return std::unexpected(std::move(opened).error());
  }
  auto wait = [listener = std::move(*listener), &provider, state = std::move(state),
               limit = setup.wait]() mutable {
    return wait_for_redirect(std::move(listener), provider, state, provider.reads_picked_files,
                             limit);
  };
  std::expected<OAuthRedirect, std::string> redirect;
  try {
    redirect = co_await runtime::default_blocking_pool().run(std::move(wait));
  } catch (const std::exception& failure) {
    co_return std::unexpected(std::string(failure.what()));
  }
  if (!redirect) co_return std::unexpected(std::move(redirect).error());
  co_return SignedIn{std::move(*redirect), std::move(redirect_uri)};
}

}  // namespace tavolen::app::import
