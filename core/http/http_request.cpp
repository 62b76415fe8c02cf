/*
 * Scans the headers in sending order and reports the first bad one, checking its name before its
 * value.
 */
#include "core/http/http_request.h"

namespace tavolen::core::http {

std::optional<std::string> invalid_header(const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (name.empty()) return "invalid HTTP header name";
    for (unsigned char c : name) {
      if (c <= 0x20 || c >= 0x7f || c == ':') return "invalid HTTP header name";
    }
    // Unsigned, so bytes from 0x80 up (UTF-8 text) do not turn negative and fail as control bytes.
    for (unsigned char c : value) {
      if ((c < 0x20 && c != '\t') || c == 0x7f) return "invalid HTTP header value for " + name;
    }
  }
  return std::nullopt;
}

}  // namespace tavolen::core::http
