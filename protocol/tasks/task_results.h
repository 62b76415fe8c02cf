#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// The result of "tasks/get": a sub-agent's work card and the artifact it
// names, written with members in byte order; absent members are left out.

struct TaskCard {
  std::string task_title;
  std::vector<std::string> goals;  // left out when empty
  std::optional<std::string> review_artifact;
};

struct TaskArtifact {
  std::string file_name;
  std::optional<std::string> content;
};

struct TasksGetResponse {
  std::string agent_id;
  std::string task_key;
  std::optional<TaskCard> card;
  std::optional<TaskArtifact> artifact;
};

jsonrpc::Value to_json(const TaskCard& card);
jsonrpc::Value to_json(const TaskArtifact& artifact);
jsonrpc::Value to_json(const TasksGetResponse& response);

}  // namespace tavolen::protocol
