#include <system_error>

#include "core/tool_pipeline/tool_pipeline.h"

namespace tavolen::core::tool_pipeline {

namespace fs = std::filesystem;
using tools::Completed;
using tools::DispatchOutcome;
using tools::NeedsApproval;
using workspace::WorkspaceState;

namespace {

// The error_code overload does not throw, so a missing or unreadable path simply counts as no
// directory.
bool is_existing_directory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// True when the path resolves in the state and lands in its free-write zone,
// or does not resolve at all (the tool will refuse it itself).
bool write_is_fine(const WorkspaceState& state, const std::string& requested) {
  const auto resolved = state.resolve(requested);
  return !resolved || state.write_is_free(*resolved);
}

std::string zone_text(const WorkspaceState& state) {
  if (!state.space_guard) return "this workspace's free-write zone";
  return "the " + state.space_guard->space_slug + " space's free-write zone";
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) {
    // The comma goes before an item, not after it: "a" and "b" give "a, b", and a single item
    // stays bare.
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

}  // namespace

// Answers null unless the state's origin is the space folder itself; a state already inside one of
// its projects is not at space level. The pointer is borrowed from the state, which must outlive
// it.
const workspace::SpaceGuard* ToolPipeline::space_level_guard(const WorkspaceState& state) const {
  if (!parts_.projects || !state.space_guard) return nullptr;
  const auto& guard = *state.space_guard;
  return state.origin == guard.space_dir ? &guard : nullptr;
}

std::optional<fs::path> ToolPipeline::scratch_root(std::string_view space_slug) const {
  if (!parts_.projects) return std::nullopt;
  const auto project = parts_.projects->ensure_agent_project(space_slug, "Scratch");
  if (!project) return std::nullopt;
  const auto root = parts_.projects->root_of(space_slug, project->slug);
  // A project record alone is not enough: its folder must exist, or callers would re-home work
  // into a directory that is not there.
  if (!root || !is_existing_directory(*root)) return std::nullopt;
  return *root;
}

std::expected<LibraryWrite, NeedsApproval> ToolPipeline::gate_library_write(
    const tools::ToolRouting& routing, const nlohmann::json& args,
    const WorkspaceState& state) const {
  const auto paths = write_paths(routing, args);
  // A call that yields no write paths leaves this true and passes with the state unchanged.
  bool all_fine = true;
  for (const auto& path : paths) {
    if (!write_is_fine(state, path)) {
      all_fine = false;
      break;
    }
  }
  if (all_fine) return LibraryWrite{state, std::nullopt};

  // A space-level write of relative paths lands in the space's Scratch project.
  const bool any_absolute = std::any_of(paths.begin(), paths.end(),
                                        [](const auto& path) { return path.starts_with('/'); });
  // One absolute path rules out the move for the whole call, so its files are never split between
  // Scratch and elsewhere.
  const auto* guard = space_level_guard(state);
  if (guard && !any_absolute) {
    if (auto root = scratch_root(guard->space_slug)) {
      WorkspaceState rehomed = state.drilled_into(*root);
      // Each path is judged again from the new root, because one may resolve outside the free zone
      // from there too. A single such path sends the call on to the approval answers below.
      const bool lands_free = std::all_of(paths.begin(), paths.end(), [&](const auto& path) {
        return write_is_fine(rehomed, path);
      });
      if (lands_free) return LibraryWrite{std::move(rehomed), std::move(root)};
    }
  }

  // Text planted in the profile would reach every later conversation.
  std::vector<std::string> prompt_files;
  // Looked at before the zone message, so a call that mixes both kinds is explained by its effect
  // on prompts.
  for (const auto& path : paths) {
    const auto resolved = state.resolve(path);
    if (resolved && state.enters_every_prompt(*resolved)) prompt_files.push_back(path);
  }
  if (!prompt_files.empty()) {
    return std::unexpected(NeedsApproval{"writing " + joined(prompt_files) +
                                         " changes what every conversation's prompt holds; "
                                         "such writes need your approval"});
  }

  std::vector<std::string> leaving;
  for (const auto& path : paths) {
    const auto resolved = state.resolve(path);
    // Names just the offending paths: with one free path and one outside the zone, the user reads
    // about the second alone.
    if (resolved && !state.write_is_free(*resolved)) leaving.push_back(path);
  }
  const std::string zone = zone_text(state);
  // The first loop already met a path outside the zone, so this is empty only if resolving or the
  // zone check answers differently the second time. The question is then asked without naming a
  // path.
  if (leaving.empty()) {
    return std::unexpected(
        NeedsApproval{"this write would leave " + zone + "; writes outside it need your approval"});
  }
  return std::unexpected(NeedsApproval{"writing " + joined(leaving) + " would leave " + zone +
                                       "; writes outside it need your approval"});
}

// When no guard applies or Scratch cannot be had, the shell keeps the state it came with rather
// than failing.
WorkspaceState ToolPipeline::scratch_scope_for_shell(const WorkspaceState& state) const {
  const auto* guard = space_level_guard(state);
  if (!guard) return state;
  const auto root = scratch_root(guard->space_slug);
  if (!root) return state;
  return state.drilled_into(*root);
}

std::optional<fs::path> ToolPipeline::scratch_todo_root(std::string_view space_slug) const {
  return scratch_root(space_slug);
}

DispatchOutcome annotate_redirect(DispatchOutcome outcome, const tools::ToolRouting& routing,
                                  const nlohmann::json& args, const WorkspaceState& state,
                                  const fs::path& rehomed_root) {
  auto* completed = std::get_if<Completed>(&outcome);
  // Failures, approval questions and results that are not JSON objects pass through untouched, as
  // there is no landed file or no place to put the note.
  if (!completed || !completed->value.is_object()) return outcome;
  const auto* work = std::get_if<tools::WorkspaceWork>(&routing.work);
  // The note must name the member the model is to quote: the plural one for a patch, the singular
  // one for other writes.
  const bool patch = work && *work == tools::WorkspaceWork::PatchFiles;
  nlohmann::json& value = completed->value;
  value["redirected"] = true;
  value["requested"] = write_paths(routing, args);
  value["landedIn"] = state.display_path(rehomed_root);
  value["note"] =
      patch ? "No project was active, so this write was re-homed into the space's Scratch project. "
              "Tell the user where the file ACTUALLY is — quote `paths`, not the paths you asked "
              "for — and read it back through `absolutePaths` if you want to confirm it."
            : "No project was active, so this write was re-homed into the space's Scratch project. "
              "Tell the user where the file ACTUALLY is — quote `path`, not the path you asked for "
              "— and read it back through `absolutePath` if you want to confirm it.";
  return outcome;
}

}  // namespace tavolen::core::tool_pipeline
