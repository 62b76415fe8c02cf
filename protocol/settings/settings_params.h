#pragma once

#include <optional>
#include <string>

#include "jsonrpc/lenient_mapper.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Params of the credential, settings and profile methods, read by the
// lenient rules (jsonrpc::LenientMapper). The methods without params
// ("auth/status", "flags/list", ...) read jsonrpc::NoParams.

// A model provider as the settings name it; names are case-sensitive.
enum class ProviderName { kAnthropic, kOpenAi, kGemini };

// Params of "auth/setKey": a `provider` that is there must be a string
// naming a provider (no fallback to the default), then the key.
struct AuthSetKeyParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  ProviderName provider = ProviderName::kAnthropic;
  std::string key;
  friend bool operator==(const AuthSetKeyParams&, const AuthSetKeyParams&) = default;
};

// Params of "auth/clear": a `provider` that is not a string reads as absent
// (Anthropic); a string must name a provider.
struct AuthClearParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  ProviderName provider = ProviderName::kAnthropic;
  friend bool operator==(const AuthClearParams&, const AuthClearParams&) = default;
};

// Params of "config/get".
struct ConfigGetParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string key;
  friend bool operator==(const ConfigGetParams&, const ConfigGetParams&) = default;
};

// Params of "config/set": an absent value is stored as null.
struct ConfigSetParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string key;
  std::optional<jsonrpc::Value> value;
  friend bool operator==(const ConfigSetParams&, const ConfigSetParams&) = default;
};

// A section of the user's profile.
enum class ProfileSlot { kIdentity, kPreferences, kPinnedContext };

// Params of "identity/set": both members are read before the slot's name
// is checked.
struct IdentitySetParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  ProfileSlot slot = ProfileSlot::kIdentity;
  std::string content;
  friend bool operator==(const IdentitySetParams&, const IdentitySetParams&) = default;
};

bool from_json(const jsonrpc::Value& value, AuthSetKeyParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, AuthClearParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ConfigGetParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ConfigSetParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, IdentitySetParams& out, jsonrpc::Path path);

}  // namespace tavolen::protocol
