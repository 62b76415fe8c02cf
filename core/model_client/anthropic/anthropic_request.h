#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/model_client/model_types.h"

namespace tavolen::core::model_client {

// The body of a streaming Anthropic Messages request. It marks three
// prompt-cache breakpoints at most: the whole request, the system block and
// the last tool. Also the form in which every model request is recorded.
nlohmann::json build_request_body(const ModelPrompt& prompt, const std::vector<ToolDef>& tools,
                                  const ModelOptions& options);

namespace anthropic {

// The message of an unsuccessful response: the body's "error" "message" when
// it is a non-empty string, else the body itself when it is not blank, else
// "no response body".
std::string api_error_message(std::string_view body);

}  // namespace anthropic
}  // namespace tavolen::core::model_client
