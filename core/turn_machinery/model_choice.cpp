#include "core/turn_machinery/model_choice.h"

#include <array>
#include <string_view>

#include "core/server/method_answers.h"

namespace tavolen::core::turn_machinery {

namespace {

using server::failed;

using jsonrpc::JsonRpcErrorObject;
using jsonrpc::Value;
using model_client::Provider;

struct ThinkModeRow {
  std::string_view id;
  std::string_view label;
};

constexpr std::array<ThinkModeRow, 6> kThinkModes = {{
    {"off", "Off \u2014 no extended thinking"},
    {"low", "Low \u2014 fastest"},
    {"medium", "Medium"},
    {"high", "High \u2014 default"},
    {"xhigh", "Extra high \u2014 deepest (coding/agentic)"},
    {"max", "Max \u2014 highest effort, correctness over cost"},
}};

constexpr std::string_view kDefaultThinkMode = "high";

std::string default_model(const ModelDeps& deps) {
  return deps.default_model.empty() ? std::string(model_client::kDefaultModel) : deps.default_model;
}

const model_client::ModelInfo* find_model(std::string_view id) {
  for (const auto& info : model_client::MODELS) {
    if (info.id == id) return &info;
  }
  return nullptr;
}

bool is_think_mode(std::string_view id) {
  for (const auto& row : kThinkModes) {
    if (row.id == id) return true;
  }
  return false;
}

std::expected<void, JsonRpcErrorObject> set_setting_string(const config::Config& config,
                                                           const std::string& key,
                                                           const std::string& text) {
  auto stored = config.set(key, Value(text));
  if (!stored) {
    return std::unexpected(
        JsonRpcErrorObject::make(JsonRpcErrorObject::kInternalError, stored.error().own_text()));
  }
  return {};
}

// The thread a model method names, as the wire gives it.
std::optional<protocol::ThreadId> named_model_thread(const std::optional<std::string>& thread_id) {
  if (!thread_id) return std::nullopt;
  return protocol::ThreadId(*thread_id);
}

}  // namespace

std::string thread_model_key(const protocol::ThreadId& thread_id) {
  return "thread_model:" + thread_id.str();
}

std::string thread_think_key(const protocol::ThreadId& thread_id) {
  return "thread_think:" + thread_id.str();
}

std::optional<std::string> setting_string(const ModelDeps& deps, const std::string& key) {
  if (!deps.config) return std::nullopt;
  // An unreadable setting counts as absent.
  const auto stored = deps.config->get(key).value_or(std::nullopt);
  if (!stored || !stored->is_string()) return std::nullopt;
  return stored->get<std::string>();
}

bool provider_enabled(const ModelDeps& deps, Provider provider) {
  const std::string_view flag = model_client::provider_facts(provider).enabled_flag;
  if (!deps.config || flag.empty()) return true;
  return deps.config->flag(flag);
}

ModelChoice resolve_model_choice(const ModelDeps& deps,
                                 const std::optional<protocol::ThreadId>& thread_id) {
  ModelChoice choice{
      setting_string(deps, "default_model").value_or(default_model(deps)),
      setting_string(deps, "default_think_mode").value_or(std::string(kDefaultThinkMode))};
  if (deps.spaces) {
    // An unreadable active space counts as none.
    const auto active = deps.spaces->active_space().value_or(std::nullopt);
    if (active) {
      const auto& space = *active;
      if (space.model && !space.model->empty()) choice.model = *space.model;
      if (space.thinking && !space.thinking->empty()) choice.think_mode = *space.thinking;
    }
  }
  if (thread_id) {
    if (auto model = setting_string(deps, thread_model_key(*thread_id))) choice.model = *model;
    if (auto think = setting_string(deps, thread_think_key(*thread_id))) {
      choice.think_mode = *think;
    }
  }
  choice.think_mode = std::string(model_client::normalize_think_mode(choice.think_mode));
  return choice;
}

model_client::ModelOptions turn_model_config(const ModelDeps& deps,
                                             const std::optional<protocol::ThreadId>& thread_id) {
  auto choice = resolve_model_choice(deps, thread_id);
  const Provider provider = model_client::provider_for(choice.model);
  if (!provider_enabled(deps, provider)) choice.model = default_model(deps);
  model_client::ModelOptions options;
  options.model = choice.model;
  options.max_tokens = kTurnMaxTokens;
  if (choice.think_mode != "off" && model_client::model_thinks(choice.model)) {
    options.think_mode = choice.think_mode;
  }
  return options;
}

server::RequestResult model_get(const ModelDeps& deps, const protocol::ModelGetParams& params) {
  const auto choice = resolve_model_choice(deps, named_model_thread(params.thread_id));
  protocol::ModelChoiceResult result{choice.model, choice.think_mode, {}, {}};
  for (const auto& info : model_client::MODELS) {
    if (!provider_enabled(deps, info.provider)) continue;
    result.models.push_back({std::string(info.id), std::string(info.label),
                             std::string(model_client::provider_name(info.provider))});
  }
  for (const auto& row : kThinkModes) {
    result.think_modes.push_back({std::string(row.id), std::string(row.label), std::nullopt});
  }
  return protocol::to_json(result);
}

server::RequestResult model_set(const ModelDeps& deps, const protocol::ModelSetParams& params) {
  if (!deps.config) {
    return failed(
        JsonRpcErrorObject::make(JsonRpcErrorObject::kInternalError, "no settings store"));
  }
  const auto& config = *deps.config;
  const auto thread_id = named_model_thread(params.thread_id);
  const std::string model_key = thread_id ? thread_model_key(*thread_id) : "default_model";
  const std::string think_key = thread_id ? thread_think_key(*thread_id) : "default_think_mode";
  if (const auto& id = params.model) {
    const auto* info = find_model(*id);
    if (!info) return failed(JsonRpcErrorObject::invalid_params("unknown model: " + *id));
    if (!provider_enabled(deps, info->provider)) {
      return failed(JsonRpcErrorObject::invalid_params(
          "model unavailable: " + *id + " (" +
          std::string(model_client::provider_name(info->provider)) + " provider disabled)"));
    }
    auto stored = set_setting_string(config, model_key, *id);
    if (!stored) return failed(std::move(stored).error());
  }
  if (const auto& mode = params.think_mode) {
    if (!is_think_mode(*mode)) {
      return failed(JsonRpcErrorObject::invalid_params("unknown think mode: " + *mode));
    }
    auto stored = set_setting_string(config, think_key, *mode);
    if (!stored) return failed(std::move(stored).error());
  }
  return model_get(deps, protocol::ModelGetParams{params.thread_id});
}

ModelDeps model_deps_of(const TavolenService& service) {
  return {service.turn_context().model, service.components().config, service.components().spaces};
}

model_client::ModelOptions turn_model_config(const TavolenService& service,
                                             const std::optional<protocol::ThreadId>& thread_id) {
  return turn_model_config(model_deps_of(service), thread_id);
}

void bind_model_methods(server::MethodTable& methods, ModelDeps model_deps) {
  const auto shared = std::make_shared<const ModelDeps>(std::move(model_deps));
  const server::MethodTable::Options requests_only{.notifications =
                                                       server::NotificationUse::kIgnored};
  methods.bind<protocol::ModelGetParams>(
      "model/get",
      [shared](const protocol::ModelGetParams& params) { return model_get(*shared, params); },
      requests_only);
  methods.bind<protocol::ModelSetParams>(
      "model/set",
      [shared](const protocol::ModelSetParams& params) { return model_set(*shared, params); },
      requests_only);
}

}  // namespace tavolen::core::turn_machinery
