/*
 * Works out which model and think mode a turn uses by laying sources over one another, a later one
 * winning where it holds a value. The result then becomes the options of a model call, after a
 * check that the model's provider is enabled. Callers holding a TurnMachinery and callers holding
 * bare ModelDeps go through the same path. Nothing is kept between calls here, so the sources are
 * consulted again each time.
 */
#include "core/turn_machinery/model_choice.h"

#include <string_view>

namespace tavolen::core::turn_machinery {

namespace {

using model_client::Provider;

// Stands in when no "default_think_mode" string is stored.
constexpr std::string_view kDefaultThinkMode = "high";

std::string default_model(const ModelDeps& deps) {
  return deps.default_model.empty() ? std::string(model_client::kDefaultModel) : deps.default_model;
}

}  // namespace

// Settings already stored are found only through this exact prefix, so changing it would lose the
// threads' choices.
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
  // Without a settings store, or for a provider that has no flag, there is nothing to switch off.
  if (!deps.config || flag.empty()) return true;
  return deps.config->flag(flag);
}

// Model and think mode are overridden separately. With defaults "a" and "high", a space that sets
// only thinking "low" and a thread that sets only model "b", the choice is "b" with "low", before
// normalizing.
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
      // An empty frontmatter value counts as unset and leaves the default standing.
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
  // Done last, so a think mode from whichever layer passes through it.
  choice.think_mode = std::string(model_client::normalize_think_mode(choice.think_mode));
  return choice;
}

model_client::ModelOptions turn_model_config(const ModelDeps& deps,
                                             const std::optional<protocol::ThreadId>& thread_id) {
  auto choice = resolve_model_choice(deps, thread_id);
  const Provider provider = model_client::provider_for(choice.model);
  // Falls back to the boot's default model, not to the stored "default_model" setting; the think
  // mode is kept.
  if (!provider_enabled(deps, provider)) choice.model = default_model(deps);
  model_client::ModelOptions options;
  options.model = choice.model;
  options.max_tokens = kTurnMaxTokens;
  // Tests the model after the fallback, so a think mode picked for a disabled provider's model is
  // dropped if the replacement does not think.
  if (choice.think_mode != "off" && model_client::model_thinks(choice.model)) {
    options.think_mode = choice.think_mode;
  }
  return options;
}

ModelDeps model_deps_of(const TurnMachinery& machinery) {
  return {machinery.turn_context().model, machinery.sources().config, machinery.sources().spaces};
}

model_client::ModelOptions turn_model_config(const TurnMachinery& machinery,
                                             const std::optional<protocol::ThreadId>& thread_id) {
  return turn_model_config(model_deps_of(machinery), thread_id);
}

}  // namespace tavolen::core::turn_machinery
