/*
 * Converts a WorkflowState from and to the text of "state.json". Reading parses the object against
 * the known keys and fills the members one by one; writing joins the text by hand, which fixes the
 * order and layout of the members. The two fit together: an absent optional is written as null,
 * and null is read back as absent.
 */
#include "core/workflows/workflow_state.h"

#include "base/try.h"
#include "core/workflows/record_object.h"

namespace tavolen::core::workflows {
namespace {

constexpr std::string_view kStateKeys[] = {"last_run_at", "next_run_at", "enabled",
                                           "run_requested"};

template <class T>
std::string value_text(const std::optional<T>& value) {
  // The bool case needs its own branch because std::to_string would turn true into "1", which the
  // reader refuses as a boolean.
  if (!value) return "null";
  if constexpr (std::is_same_v<T, bool>) {
    return *value ? "true" : "false";
  } else {
    return std::to_string(*value);
  }
}

}  // namespace

std::expected<WorkflowState, jsonrpc::JsonError> WorkflowState::from_json_text(
    std::string_view text) {
  const jsonrpc::ParsedJson parsed = TRY(read_record_object(text, "WorkflowState", kStateKeys));
  WorkflowState state;
  std::string error;
  const jsonrpc::Path path(error);
  // The || chain stops at the first member that fails, so error describes that one alone.
  // run_requested is a plain bool and therefore, unlike the other three, does not accept null.
  if (!read_member(parsed.value, "last_run_at", state.last_run_at, path) ||
      !read_member(parsed.value, "next_run_at", state.next_run_at, path) ||
      !read_member(parsed.value, "enabled", state.enabled, path) ||
      !read_member(parsed.value, "run_requested", state.run_requested, path)) {
    return std::unexpected(jsonrpc::JsonError{std::move(error)});
  }
  return state;
}

std::string WorkflowState::to_pretty_json() const {
  // Numbers, booleans and null need no escaping, so plain joining gives valid JSON.
  return "{\n  \"last_run_at\": " + value_text(last_run_at) +  //
         ",\n  \"next_run_at\": " + value_text(next_run_at) +  //
         ",\n  \"enabled\": " + value_text(enabled) +          //
         ",\n  \"run_requested\": " + value_text(std::optional(run_requested)) + "\n}";
}

}  // namespace tavolen::core::workflows
