#include "core/model_client/key_check.h"

#include "core/model_client/anthropic/anthropic_provider.h"
#include "core/model_client/key_refusal.h"

namespace tavolen::core::model_client {

KeyCheck KeyCheck::from_env(const base::EnvLookup& env) {
  return KeyCheck(anthropic_base_url(env), ProviderTimeouts::from_env(env));
}

runtime::Awaitable<std::optional<std::string>> KeyCheck::refusal(Provider provider,
                                                                 std::string key) const {
  if (provider != Provider::Anthropic) co_return std::nullopt;
  auto checking =
      anthropic_key_refusal(anthropic_base_url_, std::move(key), timeouts_.key_check_limits());
  co_return co_await std::move(checking);
}

}  // namespace tavolen::core::model_client
