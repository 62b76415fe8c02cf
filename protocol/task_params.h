#pragma once

#include <cstdint>
#include <optional>

#include "protocol/ids.h"
#include "protocol/record_reader.h"

namespace tavolen::protocol {

// Params of "tasks/get".
struct TasksGetParams {
  AgentId agent_id;
  friend bool operator==(const TasksGetParams&, const TasksGetParams&) = default;
};

// Params of "tasks/list"; absent params read as {}. The handler applies
// offset 0 and limit 10 for members that are none.
struct TasksListParams {
  std::optional<AgentId> root;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
  friend bool operator==(const TasksListParams&, const TasksListParams&) = default;
};

bool from_json(const Value& value, TasksGetParams& out, Path path);
bool from_json(const Value& value, TasksListParams& out, Path path);

}  // namespace tavolen::protocol
