#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ids.h"

// Handing approved sub-agent work over through a task file: the work is first
// written down in the Todo folder (".tavolen/tasks" under a project's root, or
// under a space's Scratch root), and the sub-agent is then spawned with
// instructions to work from that file and to keep it current.
namespace tavolen::core::task_handoff {

// The Todo folder under a todo root.
inline constexpr std::string_view kTodoFolder = ".tavolen/tasks";

// What tells one file apart from a later one under the same name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t changed_sec = 0;
  std::int64_t changed_nsec = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A task file written for a spawn that has not been linked to its agent yet.
class PendingTaskHandoff {
 public:
  struct Fields {
    std::filesystem::path path{};  // the task file
    std::string title;
    std::string workstream;  // the todo root's directory name; empty when it has none
    std::vector<std::string> goals;
    std::string review_artifact;  // possibly empty
    std::string created;          // RFC 3339 UTC, whole seconds
    nlohmann::json spawn_args{};  // the spawn's arguments, pointed at the task file
  };

  PendingTaskHandoff(Fields fields, FileIdentity identity)
      : fields_(std::move(fields)), identity_(identity) {}

  const std::filesystem::path& path() const { return fields_.path; }
  const std::string& title() const { return fields_.title; }
  const std::string& workstream() const { return fields_.workstream; }
  const std::vector<std::string>& goals() const { return fields_.goals; }
  const std::string& review_artifact() const { return fields_.review_artifact; }
  const std::string& created() const { return fields_.created; }
  const nlohmann::json& spawn_args() const { return fields_.spawn_args; }

  // Records the spawned agent in the task file ("tavolen_agent_id"). The new
  // text is written beside the file and renamed over it, so a reader never
  // sees a torn file. A failure is a warning: the spawn stands.
  std::optional<std::string> link_agent(const protocol::AgentId& agent_id);

  // Removes the task file, only while it is still the file this hand-off
  // wrote (never one that took its name since); failures are ignored.
  void rollback() const;

  // The workstream as a display name: "my-cool_app" gives "My Cool App".
  std::string project_name() const;

 private:
  Fields fields_;
  FileIdentity identity_;
};

// Writes the task file for a spawn into the Todo folder under `todo_root`
// and returns it with the spawn's arguments rewritten to work from it
// (`scope_root` is passed on as the agent's scope). The file is created
// whole under a free name ("<slug>.md", else "<slug>-2.md", ...), never over
// an existing entry. Fails with the text shown to the user; nothing is left
// behind then.
std::expected<PendingTaskHandoff, std::string> prepare_task_handoff(
    const std::filesystem::path& todo_root, const std::filesystem::path& scope_root,
    const nlohmann::json& spawn_args, std::int64_t now_ms);

// The file-name slug of a task title: ASCII letters (lowered) and digits,
// every other run as one "-", none at either end; "new-task" when empty.
std::string task_slug(std::string_view title);

// The task file's text; "tavolen_agent_id" is written only when given.
std::string render_task_file(const PendingTaskHandoff::Fields& fields,
                             const std::optional<protocol::AgentId>& agent_id);

// Milliseconds since the epoch as "%Y-%m-%dT%H:%M:%SZ"; the current time when
// the value is outside the calendar.
std::string rfc3339_seconds(std::int64_t ms);

}  // namespace tavolen::core::task_handoff
