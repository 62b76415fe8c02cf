#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/import/provider_request.h"
#include "base/error.h"

namespace tavolen::app::import {

// A provider's answer with a status outside the expected range: an HTTP
// error shown as "<what> (<status> <reason>): <body>".
base::Error provider_refusal(std::string_view what, const ProviderResponse& response);

// An answer that is not the record asked for (a missing or mistyped member):
// a serde error shown exactly by `text`.
base::Error malformed_answer(std::string text);

// The answer's body read as JSON; fails with the reader's text.
std::expected<nlohmann::json, base::Error> parse_answer_json(std::string_view body);

}  // namespace tavolen::app::import
