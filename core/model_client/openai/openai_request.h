#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "core/model_client/model_types.h"

namespace tavolen::core::model_client {

// The body of a streaming OpenAI Responses request. The request carries no
// reasoning from earlier turns: thinking blocks are dropped.
nlohmann::json build_openai_body(const ModelPrompt& prompt, const std::vector<ToolDef>& tools,
                                 const ModelOptions& options);

// The reasoning effort of a think mode: "low", "medium" and "high" are kept,
// every other mode asks for "high".
std::string_view openai_effort(std::string_view think_mode);

}  // namespace tavolen::core::model_client
