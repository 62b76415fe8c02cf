#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model_client/model_types.h"

namespace tavolen::core::model_client {

// The body of a Gemini streaming request. Tool uses and results carry no id
// on this wire: a result is paired with its call by the tool's name.
nlohmann::json build_gemini_body(const ModelPrompt& prompt, const std::vector<ToolDef>& tools,
                                 const ModelOptions& options);

// A tool's argument schema narrowed to the part of JSON Schema that Gemini
// accepts: unknown keywords dropped, "oneOf" folded into "anyOf", a type list
// with "null" turned into one type and "nullable".
nlohmann::json to_gemini_schema(const nlohmann::json& schema);

// The thinking budget of a think mode; none for "off".
std::optional<int> gemini_thinking_budget(std::string_view think_mode);

namespace gemini {

// The message of an unsuccessful response: the body's "error" "message" when
// it is a non-empty string, else the body itself when it is not blank, else
// "no response body".
std::string api_error_message(std::string_view body);

}  // namespace gemini
}  // namespace tavolen::core::model_client
