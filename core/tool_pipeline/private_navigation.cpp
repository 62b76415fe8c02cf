/*
 * Lets a browser command reach a local address only by way of the user: the guard's refusal is
 * turned into an approval question, and a mark in the arguments records the consent.
 */
#include "core/tool_pipeline/private_navigation.h"

#include <string>
#include <variant>

#include "runtime/address_guard.h"

namespace tavolen::core::tool_pipeline {

using nlohmann::json;

bool opens_address(const tools::PaneCommand& command) {
  return command.pane == tools::PaneKind::Browser &&
         (command.action == "navigate" || command.action == "new_tab");
}

json without_approval_mark(json args) {
  // Erasing an absent key does nothing, so unmarked arguments come back equal.
  if (args.is_object()) args.erase(std::string(runtime::kPrivateAddressApproved));
  return args;
}

json with_approval_mark(json args) {
  if (args.is_object()) args[std::string(runtime::kPrivateAddressApproved)] = true;
  return args;
}

tools::DispatchOutcome ask_for_private_address(tools::DispatchOutcome outcome, const json& args) {
  const auto* failed = std::get_if<tools::Failed>(&outcome);
  // The refusal is recognised by its message text, so other failures keep their own wording.
  if (!failed || !runtime::is_blocked_egress_text(failed->message)) return outcome;
  std::string url;
  if (args.is_object()) {
    if (const auto given = args.find("url"); given != args.end() && given->is_string()) {
      url = given->get<std::string>();
    }
  }
  return tools::NeedsApproval{url +
                              " is on this computer or its local network; opening it needs "
                              "your approval"};
}

}  // namespace tavolen::core::tool_pipeline
