#pragma once

#include <string>

namespace tavolen::acp {

// The mailbox's own error: a kind and the text it is shown by.
struct AcpError {
  enum class Kind {
    kMissingFence,  // "missing or malformed YAML frontmatter fence"
    kYaml,          // "yaml: " and the YAML reader's or writer's message
    kInvalidEndpointId,
  };
  Kind kind = Kind::kMissingFence;
  std::string message;  // the display text

  static AcpError missing_fence() {
    return {Kind::kMissingFence, "missing or malformed YAML frontmatter fence"};
  }
  static AcpError yaml(const std::string& message) { return {Kind::kYaml, "yaml: " + message}; }

  const std::string& to_string() const { return message; }
  friend bool operator==(const AcpError&, const AcpError&) = default;
};

}  // namespace tavolen::acp
