// The providers' API keys, settings and feature flags, the user's profile
// sections, permission profiles, slash commands and the workspace scope.

#include "core/settings/settings_methods.h"

#include <string>
#include <string_view>
#include <utility>

#include "base/try.h"
#include "base/utf8.h"
#include "base/wall_clock.h"
#include "base/white_space.h"
#include "core/memory/core_memory.h"
#include "core/safety/permission_profile.h"
#include "core/safety/profile_choice.h"
#include "core/server/method_answers.h"
#include "protocol/settings/settings_params.h"
#include "protocol/settings/settings_results.h"

namespace tavolen::core::settings {
namespace {

using server::AnswerKind;
using server::failed;
using server::RequestResult;

using credentials::CredentialStore;
using credentials::ProviderKind;
using jsonrpc::JsonRpcErrorObject;
using jsonrpc::NoParams;
using jsonrpc::Value;
using protocol::to_json;

// ---- credentials ------------------------------------------------------------------

ProviderKind kind_of(protocol::ProviderName name) {
  switch (name) {
    case protocol::ProviderName::kAnthropic:
      return ProviderKind::Anthropic;
    case protocol::ProviderName::kOpenAi:
      return ProviderKind::OpenAi;
    case protocol::ProviderName::kGemini:
      return ProviderKind::Gemini;
  }
  return ProviderKind::Anthropic;
}

const char* credential_source(const CredentialStore& store) {
  if (store.from_env()) return "env";
  return store.is_set() ? "stored" : "none";
}

protocol::CredentialStatus credential_status(const CredentialStore& store) {
  return {store.is_set(), credential_source(store)};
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
  return to_json(
      protocol::AuthStatusResponse{credential_status(*stores.of(ProviderKind::Anthropic)),
                                   credential_status(*stores.of(ProviderKind::OpenAi)),
                                   credential_status(*stores.of(ProviderKind::Gemini))});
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

// The deps are shared with the task, which may outlive the request's caller.
runtime::Awaitable<RequestResult> auth_set_key(std::shared_ptr<const SettingsDeps> deps,
                                               protocol::AuthSetKeyParams params) {
  const ProviderKind provider = kind_of(params.provider);
  std::string key(base::trim_white_space(params.key));
  if (auto refusal = key_refusal(key)) co_return std::unexpected(std::move(*refusal));

  auto checking = deps->key_check.refusal(provider, key);
  if (const auto refusal = co_await std::move(checking)) {
    co_return std::unexpected(JsonRpcErrorObject::invalid_params(
        without_key("That API key looks invalid or unauthorized: " + *refusal, key)));
  }
  const auto& store = deps->credential_stores.of(provider);
  auto stored = store->set(key);
  if (!stored) {
    co_return std::unexpected(
        JsonRpcErrorObject::make(JsonRpcErrorObject::kInternalError,
                                 without_key(to_error_object(stored.error()).message, key)));
  }
  co_return to_json(credential_status(*store));
}

RequestResult auth_clear(const SettingsDeps& deps, const protocol::AuthClearParams& params) {
  // The answer does not depend on the store: a key from the environment
  // stays in use, but the user asked for none.
  (void)deps.credential_stores.of(kind_of(params.provider))->clear();
  return to_json(protocol::CredentialStatus{false, "none"});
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
  const auto store = TRY(deps.config());
  protocol::FlagsListResponse response;
  for (const auto& flag : kFeatureFlags) {
    response.items.push_back({flag.name, flag.label, flag.description, store.flag(flag.name)});
  }
  return to_json(response);
}

RequestResult config_get(const SettingsDeps& deps, const protocol::ConfigGetParams& params) {
  const auto store = TRY(deps.config());
  auto value = store.get(params.key);
  if (!value) return failed(value.error());
  return to_json(protocol::ConfigGetResponse{params.key, value->value_or(nullptr)});
}

// Most keys take any value; the permission profile takes only a value that
// asks for a profile, so a misspelled name never goes unnoticed.
RequestResult config_set(const SettingsDeps& deps, const protocol::ConfigSetParams& params) {
  const Value value = params.value.value_or(nullptr);
  if (params.key == safety::kPermissionProfileKey) {
    if (auto refusal = safety::profile_choice_refusal(value)) {
      return std::unexpected(JsonRpcErrorObject::invalid_params(std::move(*refusal)));
    }
  }
  const auto store = TRY(deps.config());
  auto stored = store.set(params.key, value);
  if (!stored) return failed(stored.error());
  return Value(nullptr);
}

// ---- the user's profile -------------------------------------------------------------

memory::CoreSlot slot_of(protocol::ProfileSlot slot) {
  switch (slot) {
    case protocol::ProfileSlot::kIdentity:
      return memory::CoreSlot::Identity;
    case protocol::ProfileSlot::kPreferences:
      return memory::CoreSlot::Preferences;
    case protocol::ProfileSlot::kPinnedContext:
      return memory::CoreSlot::PinnedContext;
  }
  return memory::CoreSlot::Identity;
}

RequestResult identity_get(const SettingsDeps& deps) {
  const auto root = TRY(deps.vault_root());
  auto profile = memory::CoreMemory::load(memory::core_memory_profile_path(root));
  if (!profile) return failed(profile.error());
  return to_json(protocol::IdentityGetResponse{profile->identity, profile->preferences,
                                               profile->pinned_context});
}

RequestResult identity_set(const SettingsDeps& deps, protocol::IdentitySetParams params) {
  const auto root = TRY(deps.vault_root());
  auto profile = memory::CoreMemory::load(memory::core_memory_profile_path(root));
  if (!profile) return failed(profile.error());
  profile->set(slot_of(params.slot), std::move(params.content));
  // The document replaced is kept as a snapshot named by the time of the
  // change; the write itself goes through a temporary file, so a failed
  // write leaves the old profile whole.
  auto saved = memory::CoreMemory::save(root, *profile, base::wall_clock_ms());
  if (!saved) return failed(saved.error());
  return Value(nullptr);
}

// ---- lists --------------------------------------------------------------------------

RequestResult permission_profiles() {
  protocol::PermissionProfilesResponse response;
  for (const auto& profile : safety::PermissionProfile::builtins({})) {
    response.profiles.push_back(Value(safety::to_json(profile.summary())));
  }
  return to_json(response);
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
  protocol::SlashCommandsResponse response;
  for (const auto& command : kSlashCommands) {
    response.commands.push_back({command.name, command.help});
  }
  if (auto skills = deps.skills()) {
    for (const auto& skill : (*skills)->list().skills) {
      response.commands.push_back({skill.slug, "skill"});
    }
  }
  return to_json(response);
}

// The enabled skills, then the disabled ones read again by name, and the
// number of skills that failed to parse.
RequestResult skills_list(const SettingsDeps& deps) {
  const auto skills = TRY(deps.skills());
  const auto listing = skills->list();
  protocol::SkillsListResponse response;
  for (const auto& skill : listing.skills) {
    response.items.push_back(skills::skill_summary(skill, true));
  }
  for (const auto& slug : listing.disabled) {
    const auto found = skills->get(slug);
    if (!found) continue;
    if (const auto& skill = *found) response.items.push_back(skills::skill_summary(*skill, false));
  }
  response.errors = listing.errors.size();
  return to_json(response);
}

RequestResult workspace_scopes(const SettingsDeps& deps) {
  auto root = deps.vault_root();
  return to_json(
      protocol::WorkspaceScopesResponse{root ? base::to_lossy_utf8(root->native()) : ""});
}

}  // namespace

void bind_settings_methods(server::MethodTable& m, SettingsDeps settings_deps) {
  using namespace protocol;
  const auto deps = std::make_shared<const SettingsDeps>(std::move(settings_deps));
  // A method without params, answered from the deps alone.
  const auto bind_listing = [&m, deps](const char* method,
                                       RequestResult (*answer)(const SettingsDeps&)) {
    m.bind<NoParams>(method, [deps, answer](NoParams) { return answer(*deps); });
  };
  bind_listing("auth/status", auth_status);
  // The key check may take long: it is answered in a task of its own, so
  // every other request is answered meanwhile.
  m.bind<AuthSetKeyParams>(
      "auth/setKey",
      [deps](AuthSetKeyParams params) { return auth_set_key(deps, std::move(params)); },
      {.kind = AnswerKind::kOwnTask});
  m.bind<AuthClearParams>(
      "auth/clear", [deps](const AuthClearParams& params) { return auth_clear(*deps, params); });
  m.bind<ConfigGetParams>(
      "config/get", [deps](const ConfigGetParams& params) { return config_get(*deps, params); });
  m.bind<ConfigSetParams>(
      "config/set", [deps](const ConfigSetParams& params) { return config_set(*deps, params); });
  bind_listing("flags/list", flags_list);
  bind_listing("identity/get", identity_get);
  m.bind<IdentitySetParams>("identity/set", [deps](IdentitySetParams params) {
    return identity_set(*deps, std::move(params));
  });
  m.bind<NoParams>("permissionProfile/list", [](NoParams) { return permission_profiles(); });
  bind_listing("skills/list", skills_list);
  bind_listing("slash/commands", slash_commands);
  bind_listing("workspace/scopes", workspace_scopes);
}

}  // namespace tavolen::core::settings
