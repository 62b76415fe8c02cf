#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model_client/event_mapper.h"

namespace tavolen::core::model_client {

// An HTTP request ready to be sent; headers go out in this order.
struct HttpRequest {
  std::string method = "POST";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A provider's model call, prepared without any I/O: the request plus the
// provider's readers of its answers.
struct PreparedModelRequest {
  HttpRequest http;
  // The message of an unsuccessful response, from its body text.
  std::function<std::string(std::string_view body)> error_message;
  // The event mapper of a successful response with the given status.
  std::function<std::unique_ptr<EventMapper>(std::uint16_t status)> make_mapper;
};

}  // namespace tavolen::core::model_client
