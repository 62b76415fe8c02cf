/*
 * Looks model ids up by a linear scan of MODELS and answers with a default on a miss, so callers
 * need no case for an unknown id.
 */
#include "core/model_client/model_table.h"

#include <algorithm>

namespace tavolen::core::model_client {
namespace {

// The pointer refers into the static MODELS array and so stays valid; null means no exact match.
const ModelInfo* find_model(std::string_view model_id) {
  auto it = std::find_if(MODELS.begin(), MODELS.end(),
                         [&](const ModelInfo& info) { return info.id == model_id; });
  return it == MODELS.end() ? nullptr : &*it;
}

constexpr std::array<std::string_view, 6> kThinkModes = {"off",  "low",   "medium",
                                                         "high", "xhigh", "max"};

}  // namespace

Provider provider_for(std::string_view model_id) {
  const ModelInfo* info = find_model(model_id);
  return info ? info->provider : Provider::Anthropic;
}

bool model_thinks(std::string_view model_id) {
  const ModelInfo* info = find_model(model_id);
  return info ? info->thinks : true;
}

std::string_view normalize_think_mode(std::string_view think_mode) {
  for (std::string_view mode : kThinkModes) {
    // Returns the table's own literal, not the argument, so the result may outlive the caller's
    // buffer.
    if (mode == think_mode) return mode;
  }
  return "high";
}

}  // namespace tavolen::core::model_client
