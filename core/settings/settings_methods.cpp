// The providers' API keys, settings and feature flags, the user's profile
// sections, permission profiles, slash commands and the workspace scope.

#include "core/settings/settings_methods.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "base/utf8.h"
#include "base/white_space.h"
#include "core/memory/core_memory.h"
#include "core/safety/permission_profile.h"
#include "core/server/method_answers.h"
#include "core/server/request_params.h"

namespace tavolen::core::settings {
namespace {

using server::answered;
using server::AnswerKind;
using server::failed;
using server::now_ms;
using server::opt_string_param;
using server::raw_param;
using server::RequestResult;
using server::string_param;

using credentials::CredentialStore;
using credentials::ProviderKind;
using jsonrpc::JsonRpcErrorObject;
using jsonrpc::Value;

// ---- credentials ------------------------------------------------------------------

struct Provider {
  std::string_view name;
  ProviderKind kind;
};

constexpr std::array<Provider, 3> kProviders = {{{"anthropic", ProviderKind::Anthropic},
                                                 {"openai", ProviderKind::OpenAi},
                                                 {"gemini", ProviderKind::Gemini}}};

const char* credential_source(const CredentialStore& store) {
  if (store.from_env()) return "env";
  return store.is_set() ? "stored" : "none";
}

Value credential_status(const CredentialStore& store) {
  return Value{{"configured", store.is_set()}, {"source", credential_source(store)}};
}

// The provider the params name ("anthropic" when they name none), or the
// unknown-provider error. Names are case-sensitive.
std::expected<Provider, JsonRpcErrorObject> provider_of(const std::optional<Value>& params) {
  const std::string name = opt_string_param(params, "provider").value_or("anthropic");
  for (const auto& provider : kProviders) {
    if (provider.name == name) return provider;
  }
  return std::unexpected(JsonRpcErrorObject::invalid_params("unknown provider `" + name + "`"));
}

// The text with every occurrence of the key masked, so an error text that
// echoes the key never carries it whole into a reply.
std::string without_key(std::string text, std::string_view key) {
  if (key.empty()) return text;
  const std::string mask = key.size() > 8 ? std::string(key.substr(0, 4)) + "…" : "…";
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + mask.size())) {
    text.replace(at, key.size(), mask);
  }
  return text;
}

RequestResult auth_status(const SettingsDeps& deps) {
  const auto& stores = deps.credential_stores;
  Value anthropic = credential_status(*stores.of(ProviderKind::Anthropic));
  Value providers{{"anthropic", anthropic},
                  {"openai", credential_status(*stores.of(ProviderKind::OpenAi))},
                  {"gemini", credential_status(*stores.of(ProviderKind::Gemini))}};
  return Value{{"providers", std::move(providers)},
               {"configured", anthropic["configured"]},
               {"source", anthropic["source"]}};
}

// A key goes into a request header and a file line as it is: one that is
// empty or spans lines is refused before anything is checked or stored.
std::optional<JsonRpcErrorObject> key_refusal(std::string_view key) {
  if (key.empty()) return JsonRpcErrorObject::invalid_params("`key` is empty");
  if (key.find_first_of("\r\n") != std::string_view::npos) {
    return JsonRpcErrorObject::invalid_params("`key` must be a single line");
  }
  return std::nullopt;
}

// A `provider` member that is there must name a provider by a string; one of
// another type is refused instead of falling back to the default.
std::optional<JsonRpcErrorObject> provider_type_refusal(const std::optional<Value>& params) {
  const auto provider = raw_param(params, "provider");
  if (provider && !provider->is_string()) {
    return JsonRpcErrorObject::invalid_params("`provider` must be a string");
  }
  return std::nullopt;
}

// The deps are shared with the task, which may outlive the request's caller.
runtime::Awaitable<RequestResult> auth_set_key(std::shared_ptr<const SettingsDeps> deps,
                                               std::optional<Value> params) {
  if (auto refusal = provider_type_refusal(params)) co_return std::unexpected(std::move(*refusal));
  auto provider = provider_of(params);
  if (!provider) co_return std::unexpected(std::move(provider).error());
  auto given = string_param(params, "key");
  if (!given) co_return std::unexpected(std::move(given).error());
  std::string key(base::trim_white_space(*given));
  if (auto refusal = key_refusal(key)) co_return std::unexpected(std::move(*refusal));

  auto checking = deps->key_check.refusal(provider->kind, key);
  if (const auto refusal = co_await std::move(checking)) {
    co_return std::unexpected(JsonRpcErrorObject::invalid_params(
        without_key("That API key looks invalid or unauthorized: " + *refusal, key)));
  }
  const auto& store = deps->credential_stores.of(provider->kind);
  auto stored = store->set(key);
  if (!stored) {
    co_return std::unexpected(
        JsonRpcErrorObject::make(JsonRpcErrorObject::kInternalError,
                                 without_key(to_error_object(stored.error()).message, key)));
  }
  co_return Value{{"configured", true}, {"source", credential_source(*store)}};
}

RequestResult auth_clear(const SettingsDeps& deps, const std::optional<Value>& params) {
  auto provider = provider_of(params);
  if (!provider) return std::unexpected(std::move(provider).error());
  // The answer does not depend on the store: a key from the environment
  // stays in use, but the user asked for none.
  auto cleared = deps.credential_stores.of(provider->kind)->clear();
  (void)cleared;
  return Value{{"configured", false}, {"source", "none"}};
}

// ---- settings and flags ---------------------------------------------------------------

struct FeatureFlag {
  const char* name;
  const char* label;
  const char* description;
};

constexpr FeatureFlag kFeatureFlags[] = {
    {"inapp_orchestrate", "In-app orchestration",
     "Let the supervisor spawn visible and background sub-agents inside the app."},
    {"openai_provider", "OpenAI provider",
     "Offer OpenAI (GPT) models in the model picker alongside Claude."},
    {"gemini_provider", "Gemini provider",
     "Offer Google (Gemini) models in the model picker alongside Claude."},
};

RequestResult flags_list(const SettingsDeps& deps) {
  auto store = deps.config();
  if (!store) return std::unexpected(std::move(store).error());
  Value items = Value::array();
  for (const auto& flag : kFeatureFlags) {
    items.push_back(Value{{"name", flag.name},
                          {"label", flag.label},
                          {"description", flag.description},
                          {"requiresRestart", false},
                          {"enabled", store->flag(flag.name)}});
  }
  return Value{{"items", std::move(items)}};
}

RequestResult config_get(const SettingsDeps& deps, const std::optional<Value>& params) {
  auto key = string_param(params, "key");
  if (!key) return std::unexpected(std::move(key).error());
  auto store = deps.config();
  if (!store) return std::unexpected(std::move(store).error());
  auto value = store->get(*key);
  if (!value) return failed(value.error());
  return Value{{"key", *key}, {"value", value->value_or(nullptr)}};
}

RequestResult config_set(const SettingsDeps& deps, const std::optional<Value>& params) {
  auto key = string_param(params, "key");
  if (!key) return std::unexpected(std::move(key).error());
  const Value value = raw_param(params, "value").value_or(nullptr);
  auto store = deps.config();
  if (!store) return std::unexpected(std::move(store).error());
  auto stored = store->set(*key, value);
  if (!stored) return failed(stored.error());
  return Value(nullptr);
}

// ---- the user's profile -------------------------------------------------------------

std::optional<memory::CoreSlot> slot_named(std::string_view name) {
  if (name == "identity") return memory::CoreSlot::Identity;
  if (name == "preferences") return memory::CoreSlot::Preferences;
  if (name == "pinned_context") return memory::CoreSlot::PinnedContext;
  return std::nullopt;
}

RequestResult identity_get(const SettingsDeps& deps) {
  auto root = deps.vault_root();
  if (!root) return std::unexpected(std::move(root).error());
  auto profile = memory::CoreMemory::load(memory::core_memory_profile_path(*root));
  if (!profile) return failed(profile.error());
  return Value{{"identity", profile->identity},
               {"preferences", profile->preferences},
               {"pinned_context", profile->pinned_context}};
}

RequestResult identity_set(const SettingsDeps& deps, const std::optional<Value>& params) {
  auto slot_name = string_param(params, "slot");
  if (!slot_name) return std::unexpected(std::move(slot_name).error());
  auto content = string_param(params, "content");
  if (!content) return std::unexpected(std::move(content).error());
  const auto slot = slot_named(*slot_name);
  if (!slot) {
    return std::unexpected(JsonRpcErrorObject::invalid_params("unknown slot `" + *slot_name + "`"));
  }
  auto root = deps.vault_root();
  if (!root) return std::unexpected(std::move(root).error());
  auto profile = memory::CoreMemory::load(memory::core_memory_profile_path(*root));
  if (!profile) return failed(profile.error());
  profile->set(*slot, std::move(*content));
  // The document replaced is kept as a snapshot named by the time of the
  // change; the write itself goes through a temporary file, so a failed
  // write leaves the old profile whole.
  auto saved = memory::CoreMemory::save(*root, *profile, now_ms());
  if (!saved) return failed(saved.error());
  return Value(nullptr);
}

// ---- lists --------------------------------------------------------------------------

RequestResult permission_profiles() {
  Value profiles = Value::array();
  for (const auto& profile : safety::PermissionProfile::builtins({})) {
    profiles.push_back(Value(safety::to_json(profile.summary())));
  }
  return Value{{"profiles", std::move(profiles)}};
}

struct SlashCommand {
  const char* name;
  const char* help;
};

constexpr SlashCommand kSlashCommands[] = {
    {"help", "List available commands."},
    {"memory", "Recall from memory."},
    {"forget", "Forget a memory."},
    {"reload", "Reload skills / workflows from the vault."},
    {"workflows", "Show workflows."},
    {"skills", "Show skills."},
    {"identity", "Open the identity (profile) editor."},
    {"model", "Set this chat's model + thinking level."},
    {"project", "Open or manage projects."},
    {"run", "Run a workflow now."},
    {"clear", "Start a new conversation."},
};

// The built-in commands, then one per loaded skill when the server has a
// skills manager (disabled skills are not offered).
RequestResult slash_commands(const SettingsDeps& deps) {
  Value commands = Value::array();
  for (const auto& command : kSlashCommands) {
    commands.push_back(Value{{"name", command.name}, {"help", command.help}});
  }
  if (auto skills = deps.skills()) {
    for (const auto& skill : (*skills)->list().skills) {
      commands.push_back(Value{{"name", skill.slug}, {"help", "skill"}});
    }
  }
  return Value{{"commands", std::move(commands)}};
}

// The enabled skills, then the disabled ones read again by name, and the
// number of skills that failed to parse.
RequestResult skills_list(const SettingsDeps& deps) {
  auto skills = deps.skills();
  if (!skills) return std::unexpected(std::move(skills).error());
  const auto listing = (*skills)->list();
  Value items = Value::array();
  for (const auto& skill : listing.skills) items.push_back(skills::skill_summary(skill, true));
  for (const auto& slug : listing.disabled) {
    auto found = (*skills)->get(slug);
    if (found && *found) items.push_back(skills::skill_summary(**found, false));
  }
  return Value{{"items", std::move(items)}, {"errors", listing.errors.size()}};
}

RequestResult workspace_scopes(const SettingsDeps& deps) {
  auto root = deps.vault_root();
  return Value{{"global", root ? base::to_lossy_utf8(root->native()) : std::string()}};
}

}  // namespace

void bind_settings_methods(server::MethodTable& m, SettingsDeps settings_deps) {
  using jsonrpc::ParamsRule;
  const auto shared = std::make_shared<const SettingsDeps>(std::move(settings_deps));
  const auto bind_now = [&shared, &m](const char* method, auto handle) {
    m.bind_raw(method, ParamsRule::kOptional, [shared, handle](std::optional<Value> params) {
      return answered(handle(*shared, params));
    });
  };
  bind_now("auth/status",
           [](const SettingsDeps& deps, const std::optional<Value>&) { return auth_status(deps); });
  // The key check may take long: it is answered in a task of its own, so
  // every other request is answered meanwhile.
  m.bind_raw(
      "auth/setKey", ParamsRule::kOptional,
      [shared](std::optional<Value> params) { return auth_set_key(shared, std::move(params)); },
      {.kind = AnswerKind::kOwnTask});
  bind_now("auth/clear", auth_clear);
  bind_now("config/get", config_get);
  bind_now("config/set", config_set);
  bind_now("flags/list",
           [](const SettingsDeps& deps, const std::optional<Value>&) { return flags_list(deps); });
  bind_now("identity/get", [](const SettingsDeps& deps, const std::optional<Value>&) {
    return identity_get(deps);
  });
  bind_now("identity/set", identity_set);
  bind_now("permissionProfile/list",
           [](const SettingsDeps&, const std::optional<Value>&) { return permission_profiles(); });
  bind_now("skills/list",
           [](const SettingsDeps& deps, const std::optional<Value>&) { return skills_list(deps); });
  bind_now("slash/commands", [](const SettingsDeps& deps, const std::optional<Value>&) {
    return slash_commands(deps);
  });
  bind_now("workspace/scopes", [](const SettingsDeps& deps, const std::optional<Value>&) {
    return workspace_scopes(deps);
  });
}

}  // namespace tavolen::core::settings
