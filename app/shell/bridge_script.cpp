/*
 * Produces the JavaScript that joins the page to the shell. In the page, invoke takes a number,
 * parks its promise under it and posts the call; the script from reply_script carries the same
 * number back and settles that promise. Event scripts take the other way in, through the page's
 * table of listeners. Values enter a script as JSON literals, so quotes in them cannot end the
 * expression early.
 */
#include "app/shell/bridge_script.h"

namespace tavolen::app {

namespace {

// JSON with every non-ASCII character escaped: a valid script literal.
std::string script_literal(const nlohmann::json& value) {
  // Compact output; invalid UTF-8 becomes a replacement character instead of making dump throw.
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// A second run returns at once, which keeps the first run's token, pending calls and listeners.
// Call numbers start at 1, as read_command_message refuses 0. A reply removes its call before
// settling it, so a repeated reply finds nothing. Delivery walks a copy of the handlers, which
// lets a handler unsubscribe during it, and an exception in one does not stop the rest.
constexpr std::string_view kBridge = R"JS((() => {
  "use strict";
  if (window.__TAVOLEN__) return;
  const token = __TOKEN__;
  const channel = window.webkit.messageHandlers.tavolen;
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;

  const deliver = (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const [id, handler] of [...handlers]) {
      try {
        handler({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  };

  const invoke = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      channel.postMessage(JSON.stringify({ token, id, cmd, args }));
    });

  const listen = (event, handler) => {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return Promise.resolve(() => {
      const handlers = listeners.get(event);
      if (handlers) handlers.delete(id);
    });
  };

  const ipc = Object.freeze({
    reply(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value);
      else call.reject(value);
    },
    event(event, payload) {
      deliver(event, payload);
    },
  });

  const api = Object.freeze({
    invoke,
    listen,
    emit(event, payload = null) {
      deliver(event, payload);
      return invoke("fw.event.emit", { event, payload });
    },
    convertFileSrc(path) {
      return "asset://localhost/" + encodeURIComponent(path);
    },
    window: Object.freeze({
      startDragging: () => invoke("fw.window.start_dragging"),
      toggleMaximize: () => invoke("fw.window.toggle_maximize"),
      isMaximized: () => invoke("fw.window.is_maximized"),
    }),
    clipboard: Object.freeze({
      writeText: (text) => invoke("fw.clipboard.write_text", { text }),
    }),
  });

  Object.defineProperty(window, "__TAVOLEN_IPC__", { value: ipc });
  Object.defineProperty(window, "__TAVOLEN__", { value: api });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view token) {
  std::string script(kBridge);
  const std::string placeholder = "__TOKEN__";
  // The placeholder has no quotes around it because the literal brings its own. It must occur in
  // kBridge, or replace would throw on the failed find.
  script.replace(script.find(placeholder), placeholder.size(),
                 script_literal(nlohmann::json(std::string(token))));
  return script;
}

std::string reply_script(std::uint64_t id, bool ok, const nlohmann::json& value) {
  // The "&&" guard makes the script do nothing in a page where the bridge was not installed.
  return "window.__TAVOLEN_IPC__&&window.__TAVOLEN_IPC__.reply(" + std::to_string(id) + "," +
         (ok ? "true" : "false") + "," + script_literal(value) + ");";
}

std::string event_script(std::string_view event, const nlohmann::json& payload) {
  return event_script_text(event, script_literal(payload));
}

std::string event_script_text(std::string_view event, std::string_view payload) {
  std::string script = "window.__TAVOLEN_IPC__&&window.__TAVOLEN_IPC__.event(";
  script += script_literal(nlohmann::json(std::string(event)));
  script += ',';
  // Pasted in without parsing, so malformed text would break the whole script, not just the
  // payload.
  script += payload;
  script += ");";
  return script;
}

}  // namespace tavolen::app
