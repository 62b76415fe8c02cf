#pragma once

#include <optional>
#include <string>

#include "core/model_client/model_table.h"
#include "core/model_client/model_types.h"
#include "core/server/dispatcher.h"
#include "core/service/tavolen_service.h"

namespace tavolen::core::service {

// The model and think mode in force.
struct ModelChoice {
  std::string model;
  std::string think_mode;
  friend bool operator==(const ModelChoice&, const ModelChoice&) = default;
};

inline constexpr std::uint32_t kTurnMaxTokens = 32000;

// The text stored under `key`; nothing when absent, not a JSON string, or
// unreadable.
std::optional<std::string> setting_string(const TavolenService& service, const std::string& key);

// Anthropic always; OpenAI and Gemini unless their flag is stored off.
bool provider_enabled(const TavolenService& service, model_client::Provider provider);

// The defaults, then the active space's frontmatter, then the thread's own
// choice; the think mode normalized.
ModelChoice resolve_model_choice(const TavolenService& service,
                                 const std::optional<std::string>& thread_id);

// The settings of one model call of a turn in `thread_id`.
model_client::ModelOptions turn_model_config(const TavolenService& service,
                                             const std::optional<std::string>& thread_id);

// "model/get" and "model/set".
server::RequestResult model_get(const TavolenService& service,
                                const std::optional<jsonrpc::Value>& params);
server::RequestResult model_set(const TavolenService& service,
                                const std::optional<jsonrpc::Value>& params);

// Binds "model/get" and "model/set".
void bind_model_methods(server::MethodTable& methods, const TavolenService& service);

}  // namespace tavolen::core::service
