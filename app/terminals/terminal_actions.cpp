/*
 * Maps action names with JSON arguments onto calls of the terminal registry. A table pairs each
 * name with a handler of one common signature; run_terminal_action looks the name up and calls the
 * handler, which reads its arguments leniently, calls the registry and wraps the outcome as JSON.
 * Registry errors come back to the caller as the handler's result. No state is held here:
 * terminals live in the registry, and an agent refers to one by the id that opening returned.
 */
#include "app/terminals/terminal_actions.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/terminals/encode_keys.h"
#include "base/try.h"

namespace tavolen::app::terminals {

namespace {

// The pointer leads into `value`, so it must not outlive it. A missing key and a non-object both
// give null, which lets callers treat them alike.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const nlohmann::json& args, std::string_view key) {
  const auto* found = member(args, key);
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

nlohmann::json ok_data() { return nlohmann::json{{"ok", true}}; }

// Every action takes the host; only opening needs it, for the new
// terminal's output events.
using Host = std::shared_ptr<DesktopHost>;

ActionResult open_action(TerminalRegistry& terminal, const Host& host, const nlohmann::json& args) {
  // The id is taken before opening because open needs it; the caller learns it only if opening
  // succeeds.
  const std::uint64_t id = terminal.take_agent_id();
  auto opened =
      terminal.open(host, id, text_member(args, "cwd"), kAgentTerminalCols, kAgentTerminalRows);
  if (!opened) return std::unexpected(std::move(opened).error());
  return nlohmann::json{{"id", id}};
}

ActionResult type_action(TerminalRegistry& terminal, const Host&, const nlohmann::json& args) {
  std::string bytes = text_member(args, "text").value_or("");
  const auto* enter = member(args, "enter");
  // Enter is pressed unless `enter` is exactly the boolean false: {"text": "ls"} sends "ls\r", and
  // so does an `enter` of "no" or 0.
  if (!enter || !enter->is_boolean() || enter->get<bool>()) bytes.push_back('\r');
  // A missing or unusable id is passed on as none, leaving the choice of target to the registry.
  // TRY returns its error from here, so ok is reported only after a successful write.
  TRY(terminal.write_to_target(unsigned_member(args, "id"), bytes));
  return ok_data();
}

ActionResult key_action(TerminalRegistry& terminal, const Host&, const nlohmann::json& args) {
  // Encoded before the registry is locked; a key error writes nothing.
  const auto bytes = TRY(encode_keys(text_member(args, "keys").value_or("")));
  TRY(terminal.write_to_target(unsigned_member(args, "id"), bytes));
  return ok_data();
}

ActionResult read_action(TerminalRegistry& terminal, const Host&, const nlohmann::json& args) {
  const auto id = unsigned_member(args, "id");
  // Only "screen" selects the screen with its cursor; an absent or different mode reads the
  // scroll-back.
  if (text_member(args, "mode") == "screen") {
    auto screen = TRY(terminal.screen_of_target(id));
    return nlohmann::json{{"text", std::move(screen.text)},
                          {"cursor", {{"row", screen.cursor.row}, {"col", screen.cursor.col}}}};
  }
  auto text = TRY(terminal.scrollback_of_target(id));
  return nlohmann::json{{"text", std::move(text)}};
}

ActionResult close_action(TerminalRegistry& terminal, const Host&, const nlohmann::json& args) {
  // Without a usable id the registry is left alone and the answer is still ok.
  if (const auto id = unsigned_member(args, "id")) terminal.close(*id);
  return ok_data();
}

}  // namespace

std::optional<std::uint64_t> unsigned_member(const nlohmann::json& value, std::string_view key) {
  const auto* found = member(value, key);
  if (!found) return std::nullopt;
  // The JSON library stores parsed non-negative integers as unsigned, but one built from a signed
  // C++ integer stays signed, so both kinds are accepted. The sign is checked before the cast, as
  // -1 would otherwise become a huge id; 3.0 is a floating-point number and gives none.
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

namespace {

using Action = ActionResult (*)(TerminalRegistry&, const Host&, const nlohmann::json&);

// The actions the terminals bind.
constexpr std::array<std::pair<std::string_view, Action>, 5> kActions{{
    {"terminal_open", open_action},
    {"terminal_type", type_action},
    {"terminal_key", key_action},
    {"terminal_read", read_action},
    {"terminal_close", close_action},
}};

// Both public functions decide through this lookup, so a name is recognised exactly when it can be
// run. A new action needs only its handler and a table entry, with the array's size raised to
// match.
Action find_action(std::string_view name) {
  const auto found = std::ranges::find(kActions, name, &std::pair<std::string_view, Action>::first);
  return found == kActions.end() ? nullptr : found->second;
}

}  // namespace

bool is_terminal_action(std::string_view action) { return find_action(action) != nullptr; }

ActionResult run_terminal_action(TerminalRegistry& terminal,
                                 const std::shared_ptr<DesktopHost>& host, std::string_view action,
                                 const nlohmann::json& args) {
  if (const Action run = find_action(action)) return run(terminal, host, args);
  return std::unexpected(
      base::Error::invalid_params("unknown terminal action: " + std::string(action)));
}

}  // namespace tavolen::app::terminals
