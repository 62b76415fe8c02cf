#pragma once

#include <cstdint>
#include <optional>

#include "jsonrpc/record_reader.h"
#include "protocol/ids.h"

namespace tavolen::protocol {

// Params of "tasks/get".
struct TasksGetParams {
  AgentId agent_id;
  friend bool operator==(const TasksGetParams&, const TasksGetParams&) = default;
};

// Params of "tasks/list"; absent params read as {}. The handler applies
// offset 0 and limit 10 for members that are none.
struct TasksListParams {
  // Absent params list or start with every default.
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::optional<AgentId> root;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
  friend bool operator==(const TasksListParams&, const TasksListParams&) = default;
};

bool from_json(const jsonrpc::Value& value, TasksGetParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, TasksListParams& out, jsonrpc::Path path);

}  // namespace tavolen::protocol
