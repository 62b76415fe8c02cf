/*
 * Carries the browser's answers back to the core: the factory makes one target per command id, and
 * the target turns the answer into a command result.
 */
#include "app/shell/browser_action_relay.h"

#include <optional>
#include <utility>

#include "app/shell/command_result.h"

namespace tavolen::app {

browser::ReplyFactory command_replies(runtime::Executor executor, client::CoreClient client) {
  return [executor = std::move(executor),
          client = std::move(client)](std::uint64_t id) -> browser::ReplyTarget {
    // Copies what it needs, so a target may outlive the factory and answer later.
    return [executor, client, id](browser::CommandAnswer&& answer) {
      if (answer) {
        // Success carries a value and no error text; failure carries null and the text.
        send_command_result(executor, client, id, true, std::move(*answer), std::nullopt);
      } else {
        // The model reads the error's own text.
        send_command_result(executor, client, id, false, nullptr, answer.error().own_text());
      }
    };
  };
}

void relay_browser_action(runtime::Executor executor, browser::EmbeddedBrowser& browser,
                          client::CoreClient client, const nlohmann::json& params) {
  browser::carry_out_browser_action(browser, params,
                                    command_replies(std::move(executor), std::move(client)));
}

}  // namespace tavolen::app
