/*
 * Puts the "exec" and "wait" tools on top of the cell store. "exec" checks its arguments, hands
 * the code to the store and answers at once, without waiting for the cell to finish. "wait" has
 * two paths, a snapshot in `call` and a coroutine from `call_awaiting`, and both build their
 * answer with `wait_answer`, so the fields agree. Bad arguments come back as error results.
 */
#include "core/tools/builtin/code_mode_tools.h"

#include <memory>

namespace tavolen::core::tools {
namespace {

using nlohmann::json;

// Arguments that are no object, an absent key and a value of another type all give nullopt; an
// empty string counts as present.
std::optional<std::string> string_member(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  const auto member = args.find(key);
  if (member == args.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

// Only a non-negative JSON integer counts; anything else asks for the default.
std::optional<std::uint64_t> asked_timeout(const json& args) {
  const auto member = args.find("timeout_ms");
  if (member == args.end()) return std::nullopt;
  if (member->is_number_unsigned()) return member->get<std::uint64_t>();
  // The JSON library stores an integer built from a signed C++ value as signed, even when it is
  // not negative: `json(2)` lands here and gives 2, while -1 falls through to the default.
  if (member->is_number_integer() && member->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(member->get<std::int64_t>());
  }
  return std::nullopt;
}

ToolResult missing_cell_id() { return std::unexpected(std::string("missing `cell_id`")); }

// Takes the store and the id by value, since the coroutine can outlive the arguments and the call
// that created it.
runtime::Awaitable<ToolResult> wait_for_cell(code_mode::CodeModeStore store, std::string cell_id,
                                             std::optional<std::uint64_t> timeout) {
  auto waiting = store.wait(cell_id, timeout);
  auto record = co_await std::move(waiting);
  if (!record) co_return std::unexpected(record.error().own_text());
  co_return code_mode::CodeModeStore::wait_answer(cell_id, *record);
}

}  // namespace

ToolResult ExecCell::call(const json& args) const {
  auto cell_id = string_member(args, "cell_id");
  if (!cell_id) return missing_cell_id();
  auto code = string_member(args, "code");
  if (!code) return std::unexpected(std::string("missing `code`"));
  // The id is still needed for the answer, so only the code is moved.
  store_.exec(*cell_id, std::move(*code));
  return json{{"cell_id", *cell_id}, {"status", "running"}};
}

ToolResult WaitCell::call(const json& args) const {
  auto cell_id = string_member(args, "cell_id");
  if (!cell_id) return missing_cell_id();
  auto record = store_.get(*cell_id);
  if (!record) return std::unexpected("no such cell: " + *cell_id);
  return code_mode::CodeModeStore::wait_answer(*cell_id, *record);
}

std::optional<runtime::Awaitable<ToolResult>> WaitCell::call_awaiting(const json& args) const {
  auto cell_id = string_member(args, "cell_id");
  // The error also travels as an awaitable, so the caller needs no second path for it. The lambda
  // captures nothing, so its coroutine does not depend on the closure, which is gone after this
  // statement.
  if (!cell_id) return []() -> runtime::Awaitable<ToolResult> { co_return missing_cell_id(); }();
  return wait_for_cell(store_, std::move(*cell_id), asked_timeout(args));
}

void register_code_mode_tools(ToolDispatcher& dispatcher, const code_mode::CodeModeStore& store) {
  dispatcher.register_handler("exec", std::make_unique<ExecCell>(store));
  dispatcher.register_handler("wait", std::make_unique<WaitCell>(store));
}

}  // namespace tavolen::core::tools
