/*
 * Admits a text as an endpoint id only if trimming leaves its length unchanged and it has no line
 * feed, otherwise quoting it in the error.
 */
#include "acp/endpoint_id.h"

#include "acp/quoted.h"
#include "base/white_space.h"

namespace tavolen::acp {

std::expected<EndpointId, base::Error> EndpointId::make(std::string text) {
  const bool valid = !text.empty() && text.find('\n') == std::string::npos &&
                     base::trim_white_space(text).size() == text.size();
  if (!valid) {
    return std::unexpected(
        base::Error::invalid_params("invalid endpoint id: " + quoted_form(text)));
  }
  return EndpointId(std::move(text));
}

}  // namespace tavolen::acp
