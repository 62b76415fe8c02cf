#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jsonrpc/lenient_mapper.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Params of the spaces, projects and export methods. They are read by the
// lenient rules (jsonrpc::LenientMapper): absent params, or params that are
// not an object, read as no members, so the first member the method needs
// answers "missing `name`".

// Params of "spaces/list" (none are read).
using SpacesListParams = jsonrpc::NoParams;

// Params of "spaces/create": the slug defaults to one made from the name;
// a non-empty `path` puts the space in that folder instead of the vault.
struct SpacesCreateParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string name;
  std::optional<std::string> slug;
  std::optional<std::string> goal;
  std::optional<std::string> path;
  friend bool operator==(const SpacesCreateParams&, const SpacesCreateParams&) = default;
};

// Params of "spaces/import": a folder anywhere on disk, and the name to
// show (the folder's name when none).
struct SpacesImportParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string path;
  std::optional<std::string> name;
  friend bool operator==(const SpacesImportParams&, const SpacesImportParams&) = default;
};

// Params of a method on one space named by its slug.
struct SpaceSlugParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string slug;
  friend bool operator==(const SpaceSlugParams&, const SpaceSlugParams&) = default;
};
using SpacesDeleteParams = SpaceSlugParams;
using SpacesArchiveParams = SpaceSlugParams;
using SpacesRestoreParams = SpaceSlugParams;
using SpacesActivateParams = SpaceSlugParams;

// Params of "spaces/rename".
struct SpacesRenameParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string slug;
  std::string name;
  friend bool operator==(const SpacesRenameParams&, const SpacesRenameParams&) = default;
};

// Params of "projects/list".
struct ProjectsListParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string space;
  friend bool operator==(const ProjectsListParams&, const ProjectsListParams&) = default;
};

// Params of "projects/create".
struct ProjectsCreateParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string space;
  std::string name;
  friend bool operator==(const ProjectsCreateParams&, const ProjectsCreateParams&) = default;
};

// Params of a method on one project: its space and its slug.
struct ProjectRefParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string space;
  std::string slug;
  friend bool operator==(const ProjectRefParams&, const ProjectRefParams&) = default;
};
using ProjectsDeleteParams = ProjectRefParams;
using ProjectsArchiveParams = ProjectRefParams;
using ProjectsRestoreParams = ProjectRefParams;
using ProjectsCandidatesParams = ProjectRefParams;

// Params of "projects/rename".
struct ProjectsRenameParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string space;
  std::string slug;
  std::string name;
  friend bool operator==(const ProjectsRenameParams&, const ProjectsRenameParams&) = default;
};

// Params of "projects/promote": the paths to move into the project (those
// that are not strings are passed over) and the folder inside it.
struct ProjectsPromoteParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string space;
  std::string slug;
  std::vector<std::string> paths;
  std::optional<std::string> dest;
  friend bool operator==(const ProjectsPromoteParams&, const ProjectsPromoteParams&) = default;
};

// Params of "export/create": a folder unless `format` is "archive"; `dest`
// defaults to a name beside the data directory.
struct ExportCreateParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  bool vault_only = false;
  std::optional<std::string> format;
  std::optional<std::string> dest;
  friend bool operator==(const ExportCreateParams&, const ExportCreateParams&) = default;
};

bool from_json(const jsonrpc::Value& value, SpacesCreateParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, SpacesImportParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, SpaceSlugParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, SpacesRenameParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ProjectsListParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ProjectsCreateParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ProjectRefParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ProjectsRenameParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ProjectsPromoteParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ExportCreateParams& out, jsonrpc::Path path);

}  // namespace tavolen::protocol
