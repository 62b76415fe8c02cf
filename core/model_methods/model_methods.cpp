/*
 * Answers the two model methods from the static model table, the think modes listed here and the
 * settings store. Setting checks a value against its table, writes it under a key for the thread
 * or for the defaults, and then answers through the getter, so both methods reply in one shape.
 * Binding puts both handlers on one shared set of dependencies.
 */
#include "core/model_methods/model_methods.h"

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "core/model_client/model_table.h"
#include "core/server/method_answers.h"

namespace tavolen::core::model_methods {

namespace {

using server::failed;

using jsonrpc::JsonRpcErrorObject;
using jsonrpc::Value;
using turn_machinery::ModelDeps;

struct ThinkModeRow {
  std::string_view id;
  std::string_view label;
};

// Serves both as the list sent to clients, in this order, and as the set of ids that model_set
// accepts, so a row added here is offered and allowed at once.
constexpr std::array<ThinkModeRow, 6> kThinkModes = {{
    {"off", "Off \u2014 no extended thinking"},
    {"low", "Low \u2014 fastest"},
    {"medium", "Medium"},
    {"high", "High \u2014 default"},
    {"xhigh", "Extra high \u2014 deepest (coding/agentic)"},
    {"max", "Max \u2014 highest effort, correctness over cost"},
}};

// Gives a pointer into the model table, or null for an unknown id. The match is exact, case
// included.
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

// A failed write is reported as an internal error, unlike a refused value, which model_set reports
// as invalid params.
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

server::RequestResult model_get(const ModelDeps& deps, const protocol::ModelGetParams& params) {
  const auto choice =
      turn_machinery::resolve_model_choice(deps, named_model_thread(params.thread_id));
  protocol::ModelChoiceResult result{choice.model, choice.think_mode, {}, {}};
  for (const auto& info : model_client::MODELS) {
    // This filters the offered list. The model in force was resolved above and is reported as it
    // came.
    if (!turn_machinery::provider_enabled(deps, info.provider)) continue;
    result.models.push_back({std::string(info.id), std::string(info.label),
                             std::string(model_client::provider_name(info.provider))});
  }
  for (const auto& row : kThinkModes) {
    result.think_modes.push_back({std::string(row.id), std::string(row.label), std::nullopt});
  }
  return protocol::to_json(result);
}

server::RequestResult model_set(const ModelDeps& deps, const protocol::ModelSetParams& params) {
  // Checked before anything else, since the store is dereferenced just below and even a call that
  // sets nothing needs it.
  if (!deps.config) {
    return failed(
        JsonRpcErrorObject::make(JsonRpcErrorObject::kInternalError, "no settings store"));
  }
  const auto& config = *deps.config;
  const auto thread_id = named_model_thread(params.thread_id);
  // Without a thread the write goes to the default keys. The same thread id goes to model_get at
  // the end.
  const std::string model_key =
      thread_id ? turn_machinery::thread_model_key(*thread_id) : "default_model";
  const std::string think_key =
      thread_id ? turn_machinery::thread_think_key(*thread_id) : "default_think_mode";
  if (const auto& id = params.model) {
    const auto* info = find_model(*id);
    if (!info) return failed(JsonRpcErrorObject::invalid_params("unknown model: " + *id));
    // A known model can still be refused here, with a message that names its disabled provider.
    if (!turn_machinery::provider_enabled(deps, info->provider)) {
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
  // Resolves the choice afresh after the writes. An omitted field was not written, so the reply
  // shows whatever is in force for it.
  return model_get(deps, protocol::ModelGetParams{params.thread_id});
}

void bind_model_methods(server::MethodTable& methods, ModelDeps model_deps) {
  // Both handlers hold this pointer, so the dependencies live as long as either binding and are
  // not copied for each call.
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

}  // namespace tavolen::core::model_methods
