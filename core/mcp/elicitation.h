#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavolen::core::mcp {

// A server's request for the user's input in the middle of one of its tools.
namespace elicitation_mode {
// The user fills in an answer of the requested JSON schema.
struct Form {
  nlohmann::json requested_schema;
};
// The user opens a URL; the server may name the request itself.
struct Url {
  std::string url;
  std::optional<std::string> elicitation_id;
};
}  // namespace elicitation_mode

struct ElicitationRequest {
  std::string message;
  std::variant<elicitation_mode::Form, elicitation_mode::Url> mode;
  // The configured name of the server that asks, so the user can tell it
  // from the application itself.
  std::string server;
};

enum class ElicitationAction { Accept, Decline, Cancel };

// "accept", "decline", "cancel".
const char* wire_text(ElicitationAction action);
std::optional<ElicitationAction> elicitation_action_from_wire(std::string_view text);

// The answer a server receives: the action and, optionally, the user's
// content as the interface sent it.
struct ElicitationAnswer {
  ElicitationAction action = ElicitationAction::Decline;
  std::optional<nlohmann::json> content;

  static ElicitationAnswer decline() { return {ElicitationAction::Decline, std::nullopt}; }

  friend bool operator==(const ElicitationAnswer&, const ElicitationAnswer&) = default;
};

// What the interface is told of a pending request: its id, the server's
// message, the schema of the answer (form mode) or {"url": ...} (URL mode),
// and the name of the server that asks.
struct ElicitationRequestedParams {
  std::string id;
  std::string message;
  nlohmann::json schema;
  std::string server;

  friend bool operator==(const ElicitationRequestedParams&,
                         const ElicitationRequestedParams&) = default;
};

// {"id", "message", "schema", "server"}; a client may ignore "server".
nlohmann::json to_json(const ElicitationRequestedParams& params);

}  // namespace tavolen::core::mcp
