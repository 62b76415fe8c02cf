/*
 * Reads the params of the key, config and identity requests through LenientMapper. Provider and
 * slot names are looked up in small tables, and a name that is not there fails the read with a
 * message quoting it.
 */
#include "protocol/settings/settings_params.h"

#include <array>
#include <utility>

namespace tavolen::protocol {

using jsonrpc::LenientMapper;
using jsonrpc::Path;
using jsonrpc::Value;

namespace {

constexpr std::array<std::pair<std::string_view, ProviderName>, 3> kProviderNames = {{
    {"anthropic", ProviderName::kAnthropic},
    {"openai", ProviderName::kOpenAi},
    {"gemini", ProviderName::kGemini},
}};

constexpr std::array<std::pair<std::string_view, ProfileSlot>, 3> kSlotNames = {{
    {"identity", ProfileSlot::kIdentity},
    {"preferences", ProfileSlot::kPreferences},
    {"pinned_context", ProfileSlot::kPinnedContext},
}};

// The provider named `name`, or "unknown provider `name`".
bool provider_named(const LenientMapper& o, const std::string& name, ProviderName& out) {
  // The match is exact, so a name that differs only in case, such as "OpenAI", is unknown.
  for (const auto& [known, provider] : kProviderNames) {
    if (known == name) {
      out = provider;
      return true;
    }
  }
  return o.fail("unknown provider `" + name + "`");
}

}  // namespace

bool from_json(const Value& value, AuthSetKeyParams& out, Path path) {
  LenientMapper o(value, path);
  const Value* provider = o.member("provider");
  // Checked before get, which needs a string; only a provider that member does not find falls back
  // to "anthropic".
  if (provider != nullptr && !provider->is_string()) return o.fail("`provider` must be a string");
  const std::string name = provider != nullptr ? provider->get<std::string>() : "anthropic";
  // The provider is settled first, so an unknown one is reported even when the key is bad too.
  return provider_named(o, name, out.provider) && o.map("key", out.key);
}

bool from_json(const Value& value, AuthClearParams& out, Path path) {
  LenientMapper o(value, path);
  std::optional<std::string> name;
  return o.map("provider", name) && provider_named(o, name.value_or("anthropic"), out.provider);
}

bool from_json(const Value& value, ConfigGetParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("key", out.key);
}

bool from_json(const Value& value, ConfigSetParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("key", out.key) && o.map("value", out.value);
}

bool from_json(const Value& value, IdentitySetParams& out, Path path) {
  LenientMapper o(value, path);
  std::string slot;
  // Both members are read before the slot name is looked up, so on an unknown slot out.content is
  // already filled although the read fails.
  if (!o.map("slot", slot) || !o.map("content", out.content)) return false;
  for (const auto& [known, named] : kSlotNames) {
    if (known == slot) {
      out.slot = named;
      return true;
    }
  }
  return o.fail("unknown slot `" + slot + "`");
}

}  // namespace tavolen::protocol
