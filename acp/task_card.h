#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jsonrpc/json_error.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::acp {

// What a delegated task is to achieve: the "task_card.json" of its mailbox,
// and the `card` of a task sent to the interface.
struct TaskCard {
  std::string task_title;                      // "taskTitle"; required
  std::vector<std::string> goals;              // "goals"; empty when absent
  std::optional<std::string> review_artifact;  // "reviewArtifact"; null reads as absent

  // Reads a task card file: one JSON object or array (the fields in order,
  // trailing ones optional) with only white space around it. Unknown members
  // are dropped; a member given twice is refused, whatever its first value.
  static std::expected<TaskCard, jsonrpc::JsonError> from_json_bytes(std::string_view bytes);

  friend bool operator==(const TaskCard&, const TaskCard&) = default;
};

bool from_json(const jsonrpc::Value& value, TaskCard& out, jsonrpc::Path path);

// The card as a JSON value: "taskTitle", "goals" only when not empty,
// "reviewArtifact" only when present (a value keeps its keys sorted).
jsonrpc::Value to_json(const TaskCard& card);

// The file form: compact JSON with the members in declared order and the
// same omissions, e.g. {"taskTitle":"T"}; no trailing newline.
std::string to_json_text(const TaskCard& card);

}  // namespace tavolen::acp
