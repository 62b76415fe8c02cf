/*
 * Assembles the fixed instructions that tell the model how to write and place a custom widget. The
 * text runs from placing rules to sandbox rules to the typed declaration from prop_api_dts, which
 * sits inside a fenced ts block. It is built on the first call to body() and each caller gets a
 * copy.
 */
#include "core/ui_layout/code_mode_fragment.h"

#include <string_view>

#include "code-mode/prop_api_dts.h"

namespace tavolen::core::ui_layout {

namespace {

// Ends in a space because kSandbox is appended directly after it, with no separator.
constexpr std::string_view kPlacing =
    "When no catalog widget fits, build a CUSTOM widget: write the cell's code, then PLACE it "
    "with mutate_ui as a `code_mode` widget whose props are `{ \"cell_id\": <unique id>, "
    "\"code\": <the cell source> }`. The code is saved in the layout, so the widget persists and "
    "re-runs on reload \u2014 do NOT rely on `exec` for persistence. You may `exec(cell_id, "
    "code)` to test a cell live and `wait(cell_id)` to block until it settles before placing it. ";

// These rules are only text for the model; nothing in the code here enforces them, so they have to
// be kept in step with the sandbox by hand.
constexpr std::string_view kSandbox =
    "Custom widgets run in a Web Worker sandbox. Inside a cell you MAY ONLY use the injected "
    "`api` (api.props, api.paint, api.on) and pure JavaScript. You have NO DOM "
    "(`document`/`window` are absent), NO `eval`/`Function`, and NO network "
    "(`fetch`/`XMLHttpRequest`/`WebSocket`/`importScripts` throw). CRITICAL: call "
    "api.paint(scene) AT LEAST ONCE SYNCHRONOUSLY (the first frame) at the top of your cell, so "
    "the widget renders immediately \u2014 never let the first paint wait on a timer, or the "
    "widget shows nothing. To ANIMATE, call api.paint() again each frame: "
    "`setTimeout`/`setInterval`/`requestAnimationFrame` are available (rAF is polyfilled "
    "~60fps). Keep animations short and STOP when done (don't loop forever \u2014 that pins the "
    "CPU); for a finite count-up/ease, animate for ~1s then leave the final frame painted. To "
    "react to clicks, register api.on(id, cb) and give a scene op an `on_click` id. To show LIVE "
    "data, bind the widget to a data series (data_source) and update it from a workflow \u2014 a "
    "cell cannot fetch or call tools itself. COORDINATES: draw in whatever pixel space you like "
    "(e.g. 0,0 to 320x180); the scene auto-scales to fit the widget. Paint a full-canvas "
    "background rect FIRST (e.g. {op:'rect',x:0,y:0,w:320,h:180,...}) so the drawn bounds are "
    "well-defined and the content fills the widget \u2014 without it, a few small ops will be "
    "blown up to fill the box.";

// Opens a code fence that build_body closes after the declaration. The pieces must stay in that
// order, or later text would fall inside the block.
constexpr std::string_view kTyping =
    "\n\nYour cell is typed as `(api: CodeModeApi) => void` against:\n```ts\n";

std::string build_body() {
  std::string text(kPlacing);
  text += kSandbox;
  text += kTyping;
  text += code_mode::prop_api_dts({});
  // Added without a line break, so the fence stands on its own line only if the declaration ends
  // with one.
  text += "```";
  return text;
}

}  // namespace

std::optional<std::string> CodeModeFragment::body() const {
  // A local static is initialised once, even when several threads arrive together, so the
  // declaration is not generated again on later calls.
  static const std::string text = build_body();
  return text;
}

}  // namespace tavolen::core::ui_layout
