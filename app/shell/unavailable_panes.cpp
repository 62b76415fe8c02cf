/*
 * Answers a core command for an unavailable pane with a failed result that carries the caller's
 * text and the id found in the command.
 */
#include "app/shell/unavailable_panes.h"

#include <cstdint>
#include <optional>
#include <string>

#include "app/shell/command_result.h"

namespace tavolen::app {

namespace {

// Accepts 0 and up; -1, "4" or a missing id give nothing. Unsigned values are tested first because
// those above the signed 64-bit maximum would not survive the signed read.
std::optional<std::uint64_t> command_id(const nlohmann::json& params) {
  if (!params.is_object()) return std::nullopt;
  const auto id = params.find("id");
  if (id == params.end()) return std::nullopt;
  if (id->is_number_unsigned()) return id->get<std::uint64_t>();
  if (id->is_number_integer() && id->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(id->get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace

void answer_pane_unavailable(runtime::Executor executor, const nlohmann::json& params,
                             client::CoreClient client, std::string_view text) {
  const auto id = command_id(params);
  if (!id) return;
  send_command_result(std::move(executor), std::move(client), *id, false, nullptr,
                      std::string(text));
}

}  // namespace tavolen::app
