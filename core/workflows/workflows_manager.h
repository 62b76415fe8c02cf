#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/workflows/workflow.h"

namespace tavolen::core::workflows {

// The saved workflows of the vault's ".tavolen/workflows" folder, one folder
// each. Keeps no cache: every call reads the disk. Every slug must be one
// plain path component, else the call fails with invalid params before
// anything is read or written.
class WorkflowsManager {
 public:
  explicit WorkflowsManager(std::filesystem::path dir) : dir_(std::move(dir)) {}

  const std::filesystem::path& dir() const { return dir_; }

  // The workflow of that slug; none without its "workflow.md".
  std::expected<std::optional<Workflow>, Error> get(std::string_view slug) const;

  // Writes the workflow's "workflow.md" (the name as YAML frontmatter, written
  // by the YAML library so that no value can add a key, then the body) and
  // its "config.json" ({"trigger": the value as given}, two spaces in), each
  // replaced whole through a temporary file. "state.json" is left alone.
  std::expected<void, Error> write(std::string_view slug, std::string_view name,
                                   std::string_view body, const nlohmann::json& trigger) const;

  // Marks a one-off run as requested in "state.json". A missing workflow is
  // the not-found error "workflow `{slug}`".
  std::expected<void, Error> request_run(std::string_view slug) const;

  // Records a finished run at `now_ms`: last_run_at, the trigger's next fire
  // time after it (kept as it was when the workflow has no "workflow.md")
  // and run_requested cleared. A workflow that cannot be read leaves the
  // state unwritten.
  std::expected<void, Error> mark_run(std::string_view slug, std::int64_t now_ms) const;

 private:
  std::expected<std::filesystem::path, Error> folder_of(std::string_view slug) const;

  std::filesystem::path dir_;
  // Serialises the read-change-write of "state.json" by request_run and
  // mark_run, so that neither overwrites the other's update.
  mutable std::mutex state_mutex_;
};

}  // namespace tavolen::core::workflows
