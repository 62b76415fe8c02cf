/*
 * Turns an error's kind and payload into text.
 */
#include "transport/transport_error.h"

namespace tavolen::transport {

const std::string& TransportError::detail() const {
  // Static, so the returned reference stays valid when the payload holds no string.
  static const std::string none;
  const auto* text = std::get_if<std::string>(&payload_);
  return text ? *text : none;
}

std::string TransportError::to_string() const {
  switch (kind_) {
    case Kind::Io:
      // The pointer is not null here: the io factory pairs this kind with an IoError payload.
      return "io error: " + io_error()->message;
    case Kind::Json:
      return "failed to decode frame as JSON: " + syntax_error()->to_string();
    case Kind::Malformed:
      return "malformed frame: " + detail();
    case Kind::Overloaded:
      return "connection overloaded; retry later";
    case Kind::Closed:
      return "connection closed";
  }
  return {};
}

}  // namespace tavolen::transport
