/*
 * Reads the provider timeouts from the environment, keeping the struct's default for a variable
 * that is unset or unusable.
 */
#include "core/model_client/provider_timeouts.h"

#include <charconv>
#include <string>

namespace tavolen::core::model_client {
namespace {

// The variable's positive number of milliseconds, else `fallback`.
std::chrono::milliseconds milliseconds_from(const base::EnvLookup& env, std::string_view name,
                                            std::chrono::milliseconds fallback) {
  const auto text = env(name);
  if (!text || text->empty()) return fallback;
  std::int64_t value = 0;
  // from_chars skips no spaces and stops at the first character that doesn't fit, hence the check
  // of `end`: "250ms" yields 250 but stops before "ms", so the fallback is used. A number too
  // large for 64 bits sets `error`.
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value <= 0) return fallback;
  return std::chrono::milliseconds(value);
}

}  // namespace

ProviderTimeouts ProviderTimeouts::from_env(const base::EnvLookup& env) {
  ProviderTimeouts timeouts;
  timeouts.connect =
      milliseconds_from(env, "TAVOLEN_PROVIDER_CONNECT_TIMEOUT_MS", timeouts.connect);
  timeouts.idle = milliseconds_from(env, "TAVOLEN_PROVIDER_IDLE_TIMEOUT_MS", timeouts.idle);
  timeouts.key_check = milliseconds_from(env, "TAVOLEN_KEY_CHECK_TIMEOUT_MS", timeouts.key_check);
  return timeouts;
}

}  // namespace tavolen::core::model_client
