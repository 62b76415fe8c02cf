#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavolen::core::http {

// An HTTP request ready to be sent; headers go out in this order.
struct HttpRequest {
  std::string method = "POST";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Why the request must not be sent, or none. A header that would let its
// value break out of its line (CR, LF, NUL or another control byte) is refused
// rather than sent; the value is never quoted, since it may be an API key.
std::optional<std::string> invalid_header(const HttpRequest& request);

}  // namespace tavolen::core::http
