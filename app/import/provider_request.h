#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "base/error.h"
#include "core/http/http_request.h"
#include "runtime/executor.h"

namespace tavolen::app::import {

// A provider's whole answer to one request.
struct ProviderResponse {
  long status = 0;
  std::optional<std::string> retry_after;
  std::string body;  // as received (not checked to be UTF-8)
};

// The most a provider's answer may hold before the request fails.
inline constexpr std::size_t kProviderBodyLimit = std::size_t{64} << 20;

// Sends the request on a client of its own and reads the whole answer.
// Fails with an HTTP error: the HTTP layer's text (connection, time-out,
// TLS), or "response body exceeds <n> bytes" past `body_limit`.
runtime::Awaitable<std::expected<ProviderResponse, base::Error>> send_provider_request(
    core::http::HttpRequest request, std::size_t body_limit = kProviderBodyLimit);

// The status with its reason phrase: "429 Too Many Requests"; the number
// alone for a status without a known phrase.
std::string status_with_reason(long status);

}  // namespace tavolen::app::import
