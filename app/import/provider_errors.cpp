/*
 * Turns refused or unreadable provider answers into the import's errors.
 */
#include "app/import/provider_errors.h"

#include <utility>

#include "base/utf8.h"

namespace tavolen::app::import {

// With "Upload" as `what`, status 429 and body "wait" this gives "Upload (429 Too Many Requests):
// wait"; invalid UTF-8 in the body is replaced.
base::Error provider_refusal(std::string_view what, const ProviderResponse& response) {
  return base::Error::with_text(base::Error::Kind::Http,
                                std::string(what) + " (" + status_with_reason(response.status) +
                                    "): " + base::to_lossy_utf8(response.body));
}

base::Error malformed_answer(std::string text) {
  return base::Error::with_text(base::Error::Kind::Serde, std::move(text));
}

// An empty body is not JSON either and takes the error path.
std::expected<nlohmann::json, base::Error> parse_answer_json(std::string_view body) {
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(malformed_answer(error.what()));
  }
}

}  // namespace tavolen::app::import
