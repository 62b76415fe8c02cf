/*
 * Unpacks one command's JSON, runs the action on the registry, and turns the outcome into either a
 * success reply with data or a failure reply with null data and the error's text.
 */
#include "app/shell/terminal_action_relay.h"

#include <utility>

#include "app/shell/command_result.h"
#include "app/terminals/terminal_actions.h"

namespace tavolen::app {

void relay_terminal_action(const runtime::Executor& executor, terminals::TerminalRegistry& terminal,
                           const std::shared_ptr<DesktopHost>& host, client::CoreClient client,
                           const nlohmann::json& params) {
  const auto id = terminals::unsigned_member(params, "id");
  if (!id) return;
  const auto action = params.find("action");
  // A missing or non-string action becomes an empty name, so the command still goes through
  // run_terminal_action and gets its reply.
  const std::string name =
      action != params.end() && action->is_string() ? action->get<std::string>() : std::string();
  const auto args = params.find("args");
  auto result = terminals::run_terminal_action(terminal, host, name,
                                               args != params.end() ? *args : nlohmann::json());
  if (result) {
    send_command_result(executor, std::move(client), *id, true, std::move(*result), std::nullopt);
  } else {
    send_command_result(executor, std::move(client), *id, false, nullptr,
                        result.error().own_text());
  }
}

}  // namespace tavolen::app
