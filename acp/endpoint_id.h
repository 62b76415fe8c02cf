#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolen::acp {

// The id of a mailbox endpoint (an agent id): not empty, no line feed
// anywhere, no white space at either end (inner spaces and carriage
// returns are allowed).
class EndpointId {
 public:
  // The id, taking the text over unchanged; or an invalid-params error whose
  // text is "invalid endpoint id: " and the rejected text in quotes.
  static std::expected<EndpointId, base::Error> make(std::string text);

  const std::string& str() const { return text_; }

  friend bool operator==(const EndpointId&, const EndpointId&) = default;

 private:
  explicit EndpointId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace tavolen::acp
