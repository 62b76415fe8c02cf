/*
 * Translates elicitation actions to and from their wire words and writes the parameters of an
 * announced request as JSON.
 */
#include "core/mcp/elicitation.h"

namespace tavolen::core::mcp {

const char* wire_text(ElicitationAction action) {
  switch (action) {
    case ElicitationAction::Accept:
      return "accept";
    case ElicitationAction::Decline:
      return "decline";
    case ElicitationAction::Cancel:
      return "cancel";
  }
  return "decline";
}

// Compares with `wire_text`, so both directions share one spelling. The match is exact: "accept"
// gives Accept, "Accept" gives none.
std::optional<ElicitationAction> elicitation_action_from_wire(std::string_view text) {
  for (auto action :
       {ElicitationAction::Accept, ElicitationAction::Decline, ElicitationAction::Cancel}) {
    if (text == wire_text(action)) return action;
  }
  return std::nullopt;
}

nlohmann::json to_json(const ElicitationRequestedParams& params) {
  return nlohmann::json{{"id", params.id},
                        {"message", params.message},
                        {"schema", params.schema},
                        {"server", params.server}};
}

}  // namespace tavolen::core::mcp
