/*
 * Finds, writes and updates the saved workflows below one folder. The public calls first turn the
 * slug into a folder through folder_of, which refuses a bad slug before the disk is touched. get
 * and write work on the workflow's own files, while request_run and mark_run load "state.json",
 * change it and write it back under state_mutex_. write leaves the state alone and so does without
 * the lock.
 */
#include "core/workflows/workflows_manager.h"

#include <yaml-cpp/yaml.h>

#include <string>
#include <system_error>

#include "base/try.h"
#include "base/yaml_text.h"
#include "core/vault/atomic_file.h"
#include "core/vault/path_component.h"
#include "core/workflows/workflow_state_file.h"

namespace tavolen::core::workflows {
namespace {

namespace fs = std::filesystem;

// "---\nname: <name>\n---\n\n<body>\n", the name emitted by the YAML library:
// a plain name stays as written, one with ": ", "#" or a line break is quoted.
std::string workflow_document(std::string_view name, std::string_view body) {
  YAML::Emitter out;
  out << YAML::BeginMap << YAML::Key << "name" << YAML::Value;
  base::emit_text(out, std::string(name));
  out << YAML::EndMap;
  return "---\n" + std::string(out.c_str()) + "\n---\n\n" + std::string(body) + "\n";
}

std::expected<void, Error> make_folder(const fs::path& folder) {
  std::error_code error;
  // The return value is false when the folder already exists, which is no failure, so only the
  // error code is looked at.
  fs::create_directories(folder, error);
  if (error) return std::unexpected(Error::io(error));
  return {};
}

// A missing "state.json" counts as the default state, but one that cannot be read or parsed stays
// an error, so the callers below stop before they would replace it.
std::expected<WorkflowState, Error> state_in(const fs::path& folder) {
  return TRY(read_workflow_state(folder / "state.json")).value_or(WorkflowState{});
}

}  // namespace

std::expected<fs::path, Error> WorkflowsManager::folder_of(std::string_view slug) const {
  // The check must come before the join: if the right side of / is an absolute path,
  // std::filesystem drops dir_ altogether.
  TRY(vault::check_plain_component("workflow slug", slug));
  return dir_ / fs::path(std::string(slug));
}

std::expected<std::optional<Workflow>, Error> WorkflowsManager::get(std::string_view slug) const {
  const fs::path folder = TRY(folder_of(slug));
  return load_workflow(folder, slug);
}

std::expected<void, Error> WorkflowsManager::write(std::string_view slug, std::string_view name,
                                                   std::string_view body,
                                                   const nlohmann::json& trigger) const {
  const fs::path folder = TRY(folder_of(slug));
  TRY(make_folder(folder));
  TRY(vault::write_file_atomically(folder / "workflow.md", workflow_document(name, body)));
  // The double braces make an object with one member; single braces would make an array of two
  // values.
  const nlohmann::json config{{"trigger", trigger}};
  return vault::write_file_atomically(folder / "config.json", config.dump(2));
}

std::expected<void, Error> WorkflowsManager::request_run(std::string_view slug) const {
  const fs::path folder = TRY(folder_of(slug));
  std::lock_guard hold(state_mutex_);
  // Loading the whole workflow also means that a broken "workflow.md" or "config.json" refuses the
  // request before the state is changed.
  const auto workflow = TRY(load_workflow(folder, slug));
  if (!workflow) return std::unexpected(Error::not_found("workflow `" + std::string(slug) + "`"));
  WorkflowState state = TRY(state_in(folder));
  state.run_requested = true;
  TRY(make_folder(folder));
  return write_workflow_state(folder / "state.json", state);
}

std::expected<void, Error> WorkflowsManager::mark_run(std::string_view slug,
                                                      std::int64_t now_ms) const {
  const fs::path folder = TRY(folder_of(slug));
  std::lock_guard hold(state_mutex_);
  WorkflowState state = TRY(state_in(folder));
  state.last_run_at = now_ms;
  state.run_requested = false;
  // This load reads "state.json" from disk again, where the old values still stand, so only the
  // trigger is taken from it and the changes stay in the local state.
  if (const auto workflow = TRY(load_workflow(folder, slug))) {
    state.next_run_at = workflow->config.trigger.next_fire_after(now_ms);
  }
  // A run can be recorded for a workflow without a "workflow.md", even one whose folder is gone,
  // and the state writer needs the folder to exist.
  TRY(make_folder(folder));
  return write_workflow_state(folder / "state.json", state);
}

}  // namespace tavolen::core::workflows
