#pragma once

// The agents' browser actions: one "browser/command" of the core {id,
// action, args, group} carried out on the tab model's engines and answered
// exactly once. The visible group acts on its active tab; any other group
// on its own off-screen browser, built on first use. Most actions run a
// page script (page_scripts.h); with "trusted" the pointer and key actions
// are real input events instead.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "app/browser/browser_engine.h"
#include "app/browser/embedded_browser.h"

namespace tavolen::app::browser {

// The reply target of the command with that id.
using ReplyFactory = std::function<ReplyTarget(std::uint64_t id)>;

// Whether the browser binds the action: "new_tab", "navigate" and the
// actions on a tab's page.
bool is_browser_action(std::string_view action);

// Carries out one command. A command without a non-negative integer "id"
// is dropped unanswered. May block while a browser is built (up to its
// time-out): never call it on the main thread.
void carry_out_browser_action(EmbeddedBrowser& browser, const nlohmann::json& params,
                              const ReplyFactory& reply_for);

}  // namespace tavolen::app::browser
