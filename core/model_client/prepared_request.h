#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http/http_request.h"
#include "core/model_client/event_mapper.h"

namespace tavolen::core::model_client {

// A provider's model call, prepared without any I/O: the request plus the
// provider's readers of its answers.
struct PreparedModelRequest {
  http::HttpRequest http;
  // The message of an unsuccessful response, from its body text.
  std::function<std::string(std::string_view body)> error_message;
  // The event mapper of a successful response with the given status.
  std::function<std::unique_ptr<EventMapper>(std::uint16_t status)> make_mapper;
};

// A provider's question whether it takes an API key, prepared without any
// I/O: the request, and the reader of the provider's reason from the body of
// a refusal (401 or 403).
struct PreparedKeyCheck {
  http::HttpRequest http;
  std::function<std::string(std::string_view body)> refusal_message;
};

}  // namespace tavolen::core::model_client
