#pragma once

#include <nlohmann/json.hpp>

#include "app/browser/browser_actions.h"
#include "app/browser/embedded_browser.h"
#include "client/core_client.h"
#include "runtime/executor.h"

namespace tavolen::app {

// Where the browser's answers to the core's commands go: each answer is
// sent back as "browser/commandResult" with its command's id through
// send_command_result, from a task on `executor`. Each target answers once.
browser::ReplyFactory command_replies(runtime::Executor executor, client::CoreClient client);

// One "browser/command" of the core for the browser pane: the agents'
// browser action on the tab model, answered exactly once (a command without
// a non-negative integer "id" is dropped unanswered). May wait while a
// browser is built: run it off the notification pump, never on the main
// thread.
void relay_browser_action(runtime::Executor executor, browser::EmbeddedBrowser& browser,
                          client::CoreClient client, const nlohmann::json& params);

}  // namespace tavolen::app
