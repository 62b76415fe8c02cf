#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/error.h"
#include "core/projects/projects_manager.h"
#include "core/spaces/spaces_manager.h"
#include "core/tools/tool_dispatcher.h"
#include "core/tools/tool_handler.h"

namespace tavolen::core::mutators {

// The space a project tool acts on: the "space" argument as given when it is
// a string, else the active space; "no active space — pass `space`
// explicitly" (invalid params) when there is none.
std::expected<std::string, Error> resolve_space_arg(const nlohmann::json& args,
                                                    const spaces::SpacesManager& spaces);

// Writers of the user's places. Each reads its arguments in a fixed order
// and stops at the first bad one; a slug or space that is joined into a path
// must be one plain path component.
class PlaceMutator : public tools::ToolHandler {
 public:
  tools::ToolEffect effect() const override { return tools::ToolEffect::Write; }
};

// mutate_space: a new space {"slug", "next"}.
class MutateSpace final : public PlaceMutator {
 public:
  explicit MutateSpace(spaces::SpacesManager spaces) : spaces_(std::move(spaces)) {}
  // The new space's folder.
  std::vector<std::filesystem::path> places_written(const nlohmann::json& args) const override;
  tools::ToolResult call(const nlohmann::json& args) const override;

 private:
  spaces::SpacesManager spaces_;
};

// create_project: a new project in the target space {"next", "root", "slug", "space"}.
class CreateProject final : public PlaceMutator {
 public:
  CreateProject(spaces::SpacesManager spaces, projects::ProjectsManager projects)
      : spaces_(std::move(spaces)), projects_(std::move(projects)) {}
  // The target space's projects folder, where the new project's folder goes.
  std::vector<std::filesystem::path> places_written(const nlohmann::json& args) const override;
  tools::ToolResult call(const nlohmann::json& args) const override;

 private:
  spaces::SpacesManager spaces_;
  projects::ProjectsManager projects_;
};

// archive_project: archives a project that has a row {"next", "slug", "space", "status"}.
class ArchiveProject final : public PlaceMutator {
 public:
  ArchiveProject(spaces::SpacesManager spaces, projects::ProjectsManager projects)
      : spaces_(std::move(spaces)), projects_(std::move(projects)) {}
  // The project's folder and the folder it is moved to.
  std::vector<std::filesystem::path> places_written(const nlohmann::json& args) const override;
  tools::ToolResult call(const nlohmann::json& args) const override;

 private:
  spaces::SpacesManager spaces_;
  projects::ProjectsManager projects_;
};

// promote_artifact: moves project files into the space's library; answers
// the move report {"moved", "skipped"}.
class PromoteArtifact final : public PlaceMutator {
 public:
  explicit PromoteArtifact(projects::ProjectsManager projects) : projects_(std::move(projects)) {}
  // Files leave a project only with the user's approval, and only when the
  // card can name the space and project they live in.
  bool always_asks() const override { return true; }
  std::optional<std::string> refusal_before_approval(const nlohmann::json& args) const override {
    return tools::promote_args_incomplete(args);
  }
  // The project's folder, which the files leave, and the space's library.
  std::vector<std::filesystem::path> places_written(const nlohmann::json& args) const override;
  tools::ToolResult call(const nlohmann::json& args) const override;

 private:
  projects::ProjectsManager projects_;
};

}  // namespace tavolen::core::mutators
