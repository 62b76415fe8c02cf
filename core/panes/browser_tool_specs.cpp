/*
 * Describes the embedded browser's tools to the model: what each is called, when to use it, which
 * arguments it takes and how a call is routed. The small helpers above the list choose between
 * three routings, which differ in their gate and in whether the tab counts as written. Nothing is
 * executed here; the result is a plain list of specs, built anew on each call. The descriptions
 * send the model from one tool to another, so the texts depend on each other as much as on the
 * code.
 */
#include "core/panes/pane_tool_specs.h"
#include "core/tools/object_schema.h"

namespace tavolen::core::panes {

using nlohmann::json;
using tools::array_of;
using tools::object_schema;
using tools::PaneKind;
using tools::string_enum;
using tools::ToolGate;
using tools::ToolRouting;
using tools::ToolSpec;
using tools::typed;

namespace {

// For tools that read the active tab as it stands and so have nothing to ask the model for.
json no_arguments() { return object_schema(json::object(), {}); }

// The x and y of a point the model read off a screenshot.
json screenshot_point_properties() {
  // Shared by the double-click, right-click and move tools. The click tool writes its own pair,
  // since there a ref can take the place of the point.
  return json{{"x", typed("number", "Viewport x pixel (from a screenshot).")},
              {"y", typed("number", "Viewport y pixel (from a screenshot).")}};
}

// Moves, shows or reads the browser without sending the page input.
ToolRouting shows_browser(const char* action) {
  // The action is a name of its own and not the tool's name cut short: browser_open_tab is routed
  // as "new_tab". The closing false keeps the tab from counting as written.
  return pane_routing(ToolGate::None, {action, PaneKind::Browser, false});
}

// Sends the page input: the tab counts as written.
ToolRouting drives_browser(const char* action) {
  // Used for clicks, scrolling, dragging, drawing, keys and text. A new tool that sends the page
  // input belongs here, since shows_browser would route it with no gate at all.
  return pane_routing(ToolGate::PaneOwnership, {action, PaneKind::Browser, true});
}

// Runs the model's own script in the page: asked for every time.
ToolRouting drives_browser_asking(const char* action) {
  // Differs from drives_browser only in the gate; the tab counts as written here too.
  return pane_routing(ToolGate::AlwaysAsk, {action, PaneKind::Browser, true});
}

}  // namespace

// The specs come back in the order of the add calls. Tool names also occur inside other tools'
// descriptions, for example browser_snapshot in those of browser_click and browser_type, so
// renaming a tool means changing those texts as well.
std::vector<ToolSpec> browser_tool_specs() {
  std::vector<ToolSpec> specs;
  // The first three parameters are all strings, so swapping the summary and the usage hint would
  // still compile and only show in what the model reads.
  const auto add = [&specs](std::string name, std::string summary, std::string when_to_use,
                            json schema, ToolRouting routing) {
    // Designated initializers must follow the order in which ToolSpec declares its members.
    specs.push_back(ToolSpec{.name = std::move(name),
                             .summary = std::move(summary),
                             .when_to_use = std::move(when_to_use),
                             .input_schema = std::move(schema),
                             .routing = std::move(routing)});
  };
  // Kept const because three tools use it; each passes it on without moving from it.
  const json screenshot_point = screenshot_point_properties();

  // Replaces the page in the current tab, yet goes through shows_browser: opening a page is not
  // input to the page.
  add("browser_navigate",
      "Open a URL in the CURRENT tab of the embedded browser (the shared in-app browser the user "
      "can also see).",
      "For ANY web content — the shell has no network. Use browser_open_tab to keep the current "
      "page.",
      object_schema(json{{"url", typed("string", "The URL to open in the current tab.")}}, {"url"}),
      shows_browser("navigate"));
  add("browser_open_tab",
      "Open `url` in a NEW browser tab (keeping the current one) and make it active.",
      "To keep a page available — opening several search results, or a reference alongside what "
      "the user is viewing.",
      object_schema(json{{"url", typed("string",
                                       "The URL to open in a new tab. Switch between open tabs "
                                       "with browser_activate_tab; navigate the current tab in "
                                       "place with browser_navigate.")}},
                    {"url"}),
      shows_browser("new_tab"));
  // The id is required because there is no default tab to switch to. It comes from the workspace
  // context, not from the result of another tool described here.
  add("browser_activate_tab",
      "Switch the embedded browser to an already-open tab by `id`, so later browser_* calls act on "
      "THAT tab.",
      "To act on a background tab the user isn't currently viewing.",
      object_schema(json{{"id", typed("integer",
                                      "The tab id, from the workspace context's open-tabs list.")}},
                    {"id"}),
      shows_browser("activate_tab"));
  add("browser_read", "Read the active page's visible TEXT (returns up to ~20k characters).",
      "The default way to read a page and answer from it; browser_read_html for raw markup.",
      no_arguments(), shows_browser("read"));
  add("browser_read_html",
      "Read the active page's raw HTML (the <html> element's outerHTML, capped).",
      "When you need attributes/structure the visible text doesn't show.", no_arguments(),
      shows_browser("read_html"));
  // The description fixes the coordinate system for the pointer tools: CSS pixels counted from the
  // viewport's top left. A point seen at 300,120 in the image is passed on as x 300, y 120, with
  // no scaling by the model.
  add("browser_screenshot",
      "Take a PNG SCREENSHOT of the active tab's viewport and SEE it (returned as an image, CSS "
      "pixels, top-left 0,0).",
      "When text reading isn't enough: visual grounding on canvas/JS-heavy UIs, or to VERIFY after "
      "a click or type.",
      no_arguments(), shows_browser("screenshot"));
  // The refs listed by this tool are the ones that browser_click and browser_type accept, so the
  // wording about refs must agree in all three.
  add("browser_snapshot",
      "List the page's interactive elements (links, buttons, inputs), each with a numeric `ref`.",
      "When the page is clean HTML; for canvas/custom/dynamic pages use browser_screenshot + "
      "browser_click(x,y).",
      no_arguments(), shows_browser("snapshot"));
  // Nothing is marked as required because the point and the ref are alternatives: {"x": 120, "y":
  // 40} and {"ref": 7} are both valid calls. Requiring x and y would shut out the second form.
  add("browser_click",
      "Click the page at viewport pixel `x`,`y`, or at a `ref` from browser_snapshot.",
      "To click what you SEE (x,y from a screenshot) or a listed element (ref); prefer x,y for "
      "messy/dynamic pages.",
      object_schema(
          json{{"x", typed("number",
                           "Viewport x pixel (from browser_screenshot; top-left is 0,0, CSS "
                           "pixels).")},
               {"y", typed("number",
                           "Viewport y pixel (from browser_screenshot; top-left is 0,0, CSS "
                           "pixels).")},
               {"ref", typed("integer",
                             "A numeric ref from browser_snapshot, to click a listed element "
                             "instead of x,y.")},
               {"trusted",
                typed("boolean",
                      "Send a REAL OS-level click (isTrusted=true) for the few sites that ignore "
                      "synthesized events. `trusted` works on the other coordinate tools too "
                      "(move/drag/key/type).")}},
          {}),
      drives_browser("click"));
  add("browser_double_click", "Double-click at viewport pixel coordinates `x`,`y`.",
      "To double-click an element you located in a screenshot.",
      object_schema(screenshot_point, {"x", "y"}), drives_browser("double_click"));
  add("browser_right_click", "Right-click (context menu) at viewport pixel coordinates `x`,`y`.",
      "To open a context menu at a point you located in a screenshot.",
      object_schema(screenshot_point, {"x", "y"}), drives_browser("right_click"));
  // Hovering goes through shows_browser, so unlike the clicks around it this tool has no gate and
  // does not mark the tab as written.
  add("browser_move", "Move the cursor to viewport coordinates `x`,`y` to HOVER without clicking.",
      "To reveal hover menus or tooltips before clicking.",
      object_schema(screenshot_point, {"x", "y"}), shows_browser("move"));
  // One text serves both coordinates, as they only make sense together. The view points at a
  // string literal, so it stays valid for the whole function.
  const std::string_view scroll_point =
      "Optional point; scrolls the scrollable element under x,y, else the whole page.";
  // Only dy is required, so {"dy": 600} is a complete call that scrolls the page down. Scrolling
  // is routed as input to the page, although it is often just a step towards a screenshot.
  add("browser_scroll", "Scroll by `dx`,`dy` pixels (positive dy = down).",
      "To bring off-screen content into view before screenshotting or clicking.",
      object_schema(json{{"x", typed("number", scroll_point)},
                         {"y", typed("number", scroll_point)},
                         {"dx", typed("number", "Horizontal scroll in pixels.")},
                         {"dy", typed("number", "Vertical scroll in pixels (positive = down).")}},
                    {"dy"}),
      drives_browser("scroll"));
  // Both ends of the line are required, while the button and the trusted flag may be left out. A
  // path with more than two points needs browser_draw.
  add("browser_drag", "Press-drag in a straight line from `x1`,`y1` to `x2`,`y2`.",
      "For sliders, reordering, resizing; for a freehand curve on a canvas use browser_draw.",
      object_schema(
          json{{"x1", typed("number", "Start x (viewport pixel).")},
               {"y1", typed("number", "Start y (viewport pixel).")},
               {"x2", typed("number", "End x (viewport pixel).")},
               {"y2", typed("number", "End y (viewport pixel).")},
               {"button", string_enum({"left", "right"},
                                      R"~("left" (default) or "right" for a right-button drag.)~")},
               {"trusted", typed("boolean",
                                 "Send a real OS-level drag, which canvas/whiteboard apps honor "
                                 "most reliably.")}},
          {"x1", "y1", "x2", "y2"}),
      drives_browser("drag"));
  // The one tool with the asking route, because the model supplies the script itself. As the code
  // runs as a function body, `return document.title` yields the title, while a bare
  // `document.title` yields nothing.
  add("browser_eval", "Run JavaScript in the active tab and return its result.",
      "When click/type/draw can't do the job — especially to draw on canvas apps reliably, or to "
      "read structured state.",
      object_schema(
          json{
              {"code",
               typed(
                   "string",
                   R"~(Your code runs as a function body — `return` a JSON-serializable value (long strings are truncated). MOST IMPORTANTLY, draw on canvas apps RELIABLY by injecting content programmatically instead of simulating flaky drags, and read structured state or call a page's own API. On Excalidraw: dispatch a `paste` ClipboardEvent whose text/plain is JSON {type:'excalidraw/clipboard',elements:[...],files:{}} — each element a full Excalidraw element (id,type,x,y,width,height,angle,strokeColor,backgroundColor,fillStyle,strokeWidth,roughness,opacity,seed,version,versionNonce,isDeleted,…); for a freehand stroke use a `freedraw` element with points:[[x,y],…].)~")}},
          {"code"}),
      drives_browser_asking("eval"));
  // Built ahead of the call because array_of is given no minimum length here; that is added to the
  // finished schema below. Each point must have both x and y.
  json path = array_of(
      object_schema(json{{"x", typed("number")}, {"y", typed("number")}}, {"x", "y"}),
      "Ordered list of {x,y} viewport points (from a screenshot): presses at the first, drags "
      "through each in order (interpolating a smooth line), and releases at the last. Many "
      "closely-spaced points for a smooth curve; just two for a straight line.");
  // A stroke needs a point to press at and another to release at, so [{"x": 10, "y": 10}, {"x":
  // 90, "y": 10}] is the shortest valid path. This must be set before the schema is moved into the
  // spec.
  path["minItems"] = 2;
  // The path schema is moved into this spec, so it must not be used again after this call.
  add("browser_draw",
      "Draw a STROKE by pressing and moving through a PATH of points with the button held.",
      "For drawing on a canvas/whiteboard, signing, lasso-selecting, or any freehand gesture.",
      object_schema(
          json{{"path", std::move(path)},
               {"button", string_enum({"left", "right"}, R"~("left" (default) or "right".)~")},
               {"trusted", typed("boolean",
                                 "For real drawing apps set true (a genuine OS drag) — "
                                 "synthesized events are often ignored by canvas "
                                 "surfaces.")}},
          {"path"}),
      drives_browser("draw"));
  // There is no ref or point to aim with: the key goes to whatever has the focus, which is why the
  // hint asks for a click first.
  add("browser_key",
      R"~(Press a key or chord on the focused element, e.g. "Enter", "Tab", "cmd+a".)~",
      "After a click, to submit a form or navigate a menu.",
      object_schema(
          json{
              {"keys",
               typed(
                   "string",
                   R"~(A key or chord, e.g. "Enter", "Tab", "Escape", "Backspace", "ArrowDown", "cmd+a".)~")}},
          {"keys"}),
      drives_browser("key"));
  // Only the text is required. Without a ref it goes to the focused field, so {"text": "hello"}
  // relies on an earlier click, while adding "ref": 7 names the input directly.
  add("browser_type", "Type `text` into the focused field, or into a `ref` from browser_snapshot.",
      "After clicking a field (no ref = the visual-grounding path); pass a ref to target a listed "
      "input.",
      object_schema(
          json{{"text", typed("string", "The text to type.")},
               {"ref", typed("integer",
                             "A ref from browser_snapshot, to target a listed input instead of "
                             "the focused field.")},
               {"trusted", typed("boolean",
                                 "Send real OS-level keystrokes for sites that reject synthesized "
                                 "input.")}},
          {"text"}),
      drives_browser("type"));
  // The point is optional and, unlike in browser_type, the target is given by coordinates and not
  // by a ref. The text asks for trusted only as a second try, after the plain insertion has
  // failed.
  add("browser_paste",
      "Insert `text` into a rich-text / contenteditable editor that swallows normal typing.",
      "For Gemini, Google Docs, ChatGPT, Grok and similar editors browser_type can't fill.",
      object_schema(
          json{
              {"text",
               typed(
                   "string",
                   R"~(The text to insert. This focuses the editor, selects it, and drives a real insertText edit (execCommand / InputEvent) that framework editors honor — then send with browser_key {keys:"Enter"}.)~")},
              {"x",
               typed("number", "The editor field's viewport x (from a screenshot) to target it.")},
              {"y",
               typed("number", "The editor field's viewport y (from a screenshot) to target it.")},
              {"trusted", typed("boolean",
                                "If insertText doesn't land, retry with true (a real OS "
                                "clipboard ⌘V, macOS).")}},
          {"text"}),
      drives_browser("paste"));
  return specs;
}

}  // namespace tavolen::core::panes
