#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tavolen::app {

// The name of the script message handler the page posts commands to.
inline constexpr std::string_view kCommandChannel = "tavolen";

// The script injected at document start into the main frame of the
// application's own pages: it defines window.__TAVOLEN__ (invoke, listen,
// emit, convertFileSrc, window, clipboard) over the command channel, and
// window.__TAVOLEN_IPC__, through which the shell answers invocations and
// delivers events. Every command carries `token`, which only this script
// knows: a frame or page that was not given the script cannot forge one.
std::string bridge_script(std::string_view token);

// The script that answers invocation `id` in the page.
std::string reply_script(std::uint64_t id, bool ok, const nlohmann::json& value);

// The script that delivers an event to the page's listeners.
std::string event_script(std::string_view event, const nlohmann::json& payload);
// The same with the payload given as JSON text of ASCII characters only,
// which is a script literal as it stands.
std::string event_script_text(std::string_view event, std::string_view payload);

}  // namespace tavolen::app
