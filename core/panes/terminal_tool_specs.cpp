/*
 * Describes the three terminal tools to the model and ties each to the pane command of the same
 * name. A local helper builds each entry from a name, two texts, an argument schema and a routing,
 * and the list keeps the order of the calls. Reading goes through a different gate than typing and
 * pressing keys, which ask every time. The terminal id is optional in all three schemas.
 */
#include "core/panes/pane_tool_specs.h"
#include "core/tools/object_schema.h"

namespace tavolen::core::panes {

using nlohmann::json;
using tools::object_schema;
using tools::PaneKind;
using tools::string_enum;
using tools::ToolGate;
using tools::ToolRouting;
using tools::ToolSpec;
using tools::typed;

namespace {

// Routing for a command that only reads: it is held to the TerminalHolder gate, and its last flag
// is false where the typing commands set true.
ToolRouting reads_terminal(const char* action) {
  return pane_routing(ToolGate::TerminalHolder, {action, PaneKind::Terminal, false});
}

// Types into the user's own shell: asked for every time.
ToolRouting drives_terminal_asking(const char* action) {
  return pane_routing(ToolGate::AlwaysAsk, {action, PaneKind::Terminal, true});
}

}  // namespace

// The descriptions state what happens when an argument is left out, so a change to that behaviour
// has to be made in these texts too.
std::vector<ToolSpec> terminal_tool_specs() {
  std::vector<ToolSpec> specs;
  // The tool's name and the action inside `routing` are separate strings: the first is what the
  // model calls, the second what the pane receives. Renaming one does not rename the other.
  const auto add = [&specs](std::string name, std::string summary, std::string when_to_use,
                            json schema, ToolRouting routing) {
    specs.push_back(ToolSpec{.name = std::move(name),
                             .summary = std::move(summary),
                             .when_to_use = std::move(when_to_use),
                             .input_schema = std::move(schema),
                             .routing = std::move(routing)});
  };
  // The list of required arguments is empty, so a call without arguments fits the schema; the text
  // tells the model that it then gets the scroll-back.
  add("terminal_read", "Read what's shown in one of the user's open terminals.",
      "To see command output/logs (scrollback) or a full-screen TUI's rendered screen.",
      object_schema(
          json{{"id", typed("integer",
                            "The terminal id from the workspace context; omit if only one is "
                            "open.")},
               {"mode",
                string_enum(
                    {"scrollback", "screen"},
                    "default `scrollback` returns the full line-oriented history (what the user "
                    "typed AND program output, e.g. a Claude Code session) — best for "
                    "logs/command output; `screen` returns the current RENDERED screen (the "
                    "visible grid plus cursor) — use for a full-screen TUI like "
                    "vim/htop/less/lazygit, where scrollback is unreadable redraw noise. This "
                    "reads the USER's terminal — your own sandboxed commands still go through "
                    "shell_run.")}},
          {}),
      reads_terminal("terminal_read"));
  // Only `text` is required. By its description an omitted `enter` submits the line, so text meant
  // to stay unsent needs an explicit false.
  add("terminal_type",
      "Type `text` into one of the user's open terminals, exactly as if the user typed it.",
      "To drive an INTERACTIVE program there (a Claude Code session, a prompt); then "
      "terminal_read for the reply.",
      object_schema(
          json{{"text", typed("string", "The text to type.")},
               {"enter", typed("boolean",
                               "Defaults to true (presses Return to submit the line); set false "
                               "to type without submitting.")},
               {"id", typed("integer",
                            "Terminal id from the workspace context (omit if only one open). "
                            "This is the USER's real shell — not a sandbox — so only run what "
                            "the user asked; your own commands go through shell_run.")}},
          {"text"}),
      drives_terminal_asking("terminal_type"));
  // `keys` is one string with tokens parted by spaces, not an array: "Down Down Enter" is three
  // key presses, while "Ctrl+C" is a single chord. Its description is a raw string, so the quotes
  // need no escapes; it ends at the first `)~"`, which must not occur in the text itself.
  add("terminal_key",
      "Press named KEYS in one of the user's open terminals (sends NO implicit Enter).",
      "To drive a full-screen TUI (vim, htop, less, fzf, lazygit) the way a human does.",
      object_schema(
          json{
              {"keys",
               typed(
                   "string",
                   R"~(A space-separated sequence of key tokens, each an optionally +-joined chord: e.g. "Down", "Down Down Enter", "Ctrl+C", "Escape", "Alt+f". Vocabulary: Enter/Return, Tab, Escape, Backspace, Space, Up/Down/Left/Right, Home/End, PageUp/PageDown, Insert/Delete, F1–F12, Shift+Tab, and Ctrl+<key> / Alt+<key> chords (a lone printable char is sent as-is; for a capital letter use Shift+<letter> or just the uppercase char). After a keystroke the screen repaints — re-read with terminal_read {mode:"screen"}. Use terminal_type for typing text / line input.)~")},
              {"id", typed("integer",
                           "Terminal id from the workspace context (omit if only one open). "
                           "This is the USER's real shell — only do what they asked.")}},
          {"keys"}),
      drives_terminal_asking("terminal_key"));
  return specs;
}

}  // namespace tavolen::core::panes
