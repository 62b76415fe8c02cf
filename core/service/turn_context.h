#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/model_client/model_types.h"
#include "core/rollout/rollout_item.h"
#include "core/service/tavolen_service.h"

namespace tavolen::core::service {

// What the model sees in one turn: the conversation, then one user message
// of the moment's context blocks and the turn's input; and the system text.
struct AssembledContext {
  std::vector<model_client::Message> messages;
  std::optional<std::string> system;
};

AssembledContext assemble_turn_context(const TavolenService& service,
                                       const std::vector<rollout::RolloutItem>& history,
                                       const std::string& input,
                                       const std::optional<std::string>& thread_id);

}  // namespace tavolen::core::service
