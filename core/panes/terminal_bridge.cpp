/*
 * Turns each terminal operation into one pane command, waits for the answer and reduces it to the
 * type the caller expects. A failed answer is passed on as it is, before any content is looked at.
 * What a successful answer must hold differs: opening needs a usable id, reading tolerates a
 * missing text, and typing and closing ignore the content.
 */
#include "core/panes/terminal_bridge.h"

#include <utility>

#include "base/try.h"

namespace tavolen::core::panes {

namespace {

constexpr std::string_view kOpenReplyWithoutId = "terminal_open reply missing an integer `id`";

// Awaited in a named local: g++ 12 can destroy a temporary inside a
// co_await operand twice.
runtime::Awaitable<PaneAnswer> call_without_group(PaneBridge& bridge, std::string action,
                                                  nlohmann::json args) {
  auto calling = bridge.call(std::move(action), std::move(args), std::nullopt);
  co_return co_await std::move(calling);
}

std::optional<std::uint64_t> non_negative_id(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto id = answer.find("id");
  if (id == answer.end()) return std::nullopt;
  // nlohmann::json stores integers as signed or unsigned, and a non-negative id may arrive as
  // either. Values above the signed 64-bit range are returned here and never reach the signed read
  // below; -1 fails the sign check there, and 1.5 is no integer.
  if (id->is_number_unsigned()) return id->get<std::uint64_t>();
  if (id->is_number_integer() && id->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(id->get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace

runtime::Awaitable<std::expected<std::uint64_t, Error>> PaneTerminalBridge::open_agent_terminal(
    std::string cwd) {
  auto calling = call_without_group(*bridge_, "terminal_open", {{"cwd", std::move(cwd)}});
  auto answered = co_await std::move(calling);
  const auto answer = CO_TRY(std::move(answered));
  const auto id = non_negative_id(answer);
  // The pane reported success, but without an id later commands could not address the terminal, so
  // this counts as a failure.
  if (!id) co_return std::unexpected(Error::internal(std::string(kOpenReplyWithoutId)));
  co_return *id;
}

runtime::Awaitable<std::expected<void, Error>> PaneTerminalBridge::type_command(std::uint64_t id,
                                                                                std::string text) {
  auto calling = call_without_group(*bridge_, "terminal_type",
                                    {{"id", id}, {"text", std::move(text)}, {"enter", true}});
  auto answered = co_await std::move(calling);
  CO_TRY(std::move(answered));
  co_return std::expected<void, Error>();
}

runtime::Awaitable<std::expected<std::string, Error>> PaneTerminalBridge::read_scrollback(
    std::uint64_t id) {
  auto calling =
      call_without_group(*bridge_, "terminal_read", {{"id", id}, {"mode", "scrollback"}});
  auto answered = co_await std::move(calling);
  const auto answer = CO_TRY(std::move(answered));
  if (answer.is_object()) {
    const auto text = answer.find("text");
    if (text != answer.end() && text->is_string()) co_return text->get<std::string>();
  }
  // Reached for a null answer, a missing text or one that is no string; the caller cannot tell
  // these from an empty scroll-back.
  co_return std::string();
}

runtime::Awaitable<std::expected<void, Error>> PaneTerminalBridge::close_agent_terminal(
    std::uint64_t id) {
  auto calling = call_without_group(*bridge_, "terminal_close", {{"id", id}});
  auto answered = co_await std::move(calling);
  CO_TRY(std::move(answered));
  co_return std::expected<void, Error>();
}

}  // namespace tavolen::core::panes
