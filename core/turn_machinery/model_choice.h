#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/config/config.h"
#include "core/model_client/model_table.h"
#include "core/model_client/model_types.h"
#include "core/spaces/spaces_manager.h"
#include "core/turn_machinery/turn_machinery.h"
#include "protocol/ids.h"

namespace tavolen::core::turn_machinery {

// The model and think mode in force.
struct ModelChoice {
  std::string model{};
  std::string think_mode{};
  friend bool operator==(const ModelChoice&, const ModelChoice&) = default;
};

inline constexpr std::uint32_t kTurnMaxTokens = 32000;

// What the model choice reads: the boot's default model (empty: the
// built-in default), the settings store and the active space's frontmatter.
struct ModelDeps {
  std::string default_model{};
  std::optional<config::Config> config{};
  std::shared_ptr<spaces::SpacesManager> spaces{};
};

// The model choice as the turns read it.
ModelDeps model_deps_of(const TurnMachinery& machinery);

// The text stored under `key`; nothing when absent, not a JSON string, or
// unreadable.
std::optional<std::string> setting_string(const ModelDeps& deps, const std::string& key);

// Anthropic always; OpenAI and Gemini unless their flag is stored off.
bool provider_enabled(const ModelDeps& deps, model_client::Provider provider);

// The settings keys under which a thread's own model and think mode are kept.
std::string thread_model_key(const protocol::ThreadId& thread_id);
std::string thread_think_key(const protocol::ThreadId& thread_id);

// The defaults, then the active space's frontmatter, then the thread's own
// choice; the think mode normalized.
ModelChoice resolve_model_choice(const ModelDeps& deps,
                                 const std::optional<protocol::ThreadId>& thread_id);

// The settings of one model call of a turn in `thread_id`.
model_client::ModelOptions turn_model_config(const ModelDeps& deps,
                                             const std::optional<protocol::ThreadId>& thread_id);
model_client::ModelOptions turn_model_config(const TurnMachinery& machinery,
                                             const std::optional<protocol::ThreadId>& thread_id);

}  // namespace tavolen::core::turn_machinery
