/*
 * Turns a model error into display text whose prefix depends on the kind; the status appears only
 * for Api.
 */
#include "core/model_client/model_error.h"

namespace tavolen::core::model_client {

std::string ModelError::to_string() const {
  switch (kind) {
    case Kind::Http:
      return "http error: " + message;
    case Kind::Decode:
      return "failed to decode response: " + message;
    case Kind::Api:
      return "api error (status " + std::to_string(status) + "): " + message;
    case Kind::StreamEnded:
      return "stream ended unexpectedly";
    case Kind::Canceled:
      return "request canceled";
  }
  // Reached only when kind holds none of the enumerators; it then reads as Http.
  return "http error: " + message;
}

}  // namespace tavolen::core::model_client
