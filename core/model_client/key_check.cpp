/*
 * Prepares a provider's key check, puts the configured time limits on it and awaits the verdict.
 */
#include "core/model_client/key_check.h"

#include "core/model_client/key_refusal.h"

namespace tavolen::core::model_client {

KeyCheck KeyCheck::from_env(const base::EnvLookup& env) {
  return KeyCheck(ProviderTable::from_env(env), ProviderTimeouts::from_env(env));
}

// The key is taken by value so the coroutine frame owns it; the members are reached through this
// object, which must still exist when the body runs.
runtime::Awaitable<std::optional<std::string>> KeyCheck::refusal(Provider provider,
                                                                 std::string key) const {
  auto check = providers_.of(provider).key_check(std::move(key));
  if (!check) co_return std::nullopt;
  check->http.limits = timeouts_.key_check_limits();
  auto asking = key_refusal(std::move(*check));
  co_return co_await std::move(asking);
}

}  // namespace tavolen::core::model_client
